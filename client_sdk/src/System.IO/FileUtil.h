// Path and file helpers of the client library. Paths are narrow strings;
// relative paths resolve against the working directory. Nothing here throws
// or writes to the console: failures answer false or an empty string.
#pragma once

#include <cstdint>
#include <string>

class FileUtil {
 public:
  // Copies source over target. The bytes go to a temporary file beside the
  // target that replaces it only once every byte is written, so a failed
  // copy answers false and leaves an existing target as it was. The file and
  // its folder are flushed to disk before the answer, so a power cut leaves
  // the old content or the new, whole. Targets that are not regular files
  // (devices, links) are written in place.
  static bool copyFile(const std::string& source, const std::string& target);
  // Replaces path with these bytes, through a temporary file beside it as
  // copyFile does: a failed write leaves an existing file as it was.
  static bool writeFile(const std::string& path, const std::string& bytes);
  // As writeFile, but the file is readable and writable by its owner alone
  // (0600), also when it existed with a wider mode: it holds secrets.
  static bool writePrivateFile(const std::string& path, const std::string& bytes);
  // The working directory, or an empty string when it cannot be read.
  static std::string currentDirectory();
  // True when path names an existing file or directory.
  static bool exists(const std::string& path);
  // The text before the last "/" ("\" and ":" are characters of names on
  // this system); empty when there is none or it is the first character.
  static std::string parentPath(const std::string& path);
  // Creates path and its missing parents (split at "/" only); true when it
  // exists afterwards.
  static bool createDirectories(const std::string& path);
  // The size of a file in bytes (all 64 bits); 0 when it is absent.
  static std::uint64_t fileSize(const std::string& path);
  // Deletes one file (not a directory).
  static bool removeFile(const std::string& path);
  // Removes the temporary files that copies and writes of path killed half
  // way left beside it; path itself stays.
  static void removeLeftoverCopies(const std::string& path);
  // The mkstemp template of an extraction's temporary file inside folder.
  static std::string unpackTemporaryTemplate(const std::string& folder);
  // Removes the temporary files that extractions killed half way left in
  // folder (its sub-folders are not looked at).
  static void removeLeftoverUnpacks(const std::string& folder);
  // Removes a folder with everything in it. Symbolic links inside are
  // removed as links, never followed, so nothing outside the folder is
  // touched; a path that is itself a link, or no folder, answers false.
  static bool removeTree(const std::string& path);
  // Flushes a file's data, or a folder's entries, to the disk.
  static bool syncToDisk(const std::string& path);
};
