#include "System.Compression/ZipImpl.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "FileUtil.h"
#include "System.Compression/ZipEntryName.h"

namespace System {
namespace Compression {

using Runtime::IError;

namespace {

constexpr size_t kCopyBuffer = 8192;
// A central directory record before its name, extra field and comment.
constexpr ZPOS64_T kCentralRecordSize = 46;

struct ArchiveCloser {
  void operator()(void* zip) const { unzClose(zip); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

// The current entry's stored name and header, or false when they cannot be read.
bool currentEntry(unzFile zip, std::string& name, unz_file_info64& info) {
  info = {};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  name.assign(info.size_filename, '\0');
  if (unzGetCurrentFileInfo64(zip, &info, &name[0], info.size_filename, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  return true;
}

// Bytes the file system of folder can still give an unprivileged writer;
// the largest figure when it cannot tell.
uint64_t freeBytes(const std::string& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return UINT64_MAX;
  return uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
}

// Where each entry's record lies in the central directory, walked from its
// start record by record as the directory holds them: the end record's
// count may say fewer (0 in a damaged archive) and minizip would then stop
// early. A walk that ends before the counted entries finds damage.
IError entryRecords(unzFile zip, uint64_t counted, std::vector<ZPOS64_T>& records) {
  if (unzGoToFirstFile(zip) != UNZ_OK) {
    return counted == 0 ? IError::Success() : IError(-1, "could not read file info");
  }
  ZPOS64_T at = unzGetOffset64(zip);
  do {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      return IError(-1, "could not read file info");
    records.push_back(at);
    at += kCentralRecordSize + info.size_filename + info.size_file_extra + info.size_file_comment;
  } while (unzSetOffset64(zip, at) == UNZ_OK);
  return records.size() < counted ? IError(-1, "cound not read next file") : IError::Success();
}

bool goToEntry(unzFile zip, ZPOS64_T record, std::string& name, unz_file_info64& info) {
  return unzSetOffset64(zip, record) == UNZ_OK && currentEntry(zip, name, info);
}

// The text of a refusal of two entries that would make path a file and a
// folder at once.
std::string fileAndFolder(const std::string& path, const std::string& earlier, const std::string& name) {
  return "entry is a file and a folder at once: " + path + " (" + earlier + " and " + name + ")";
}

// Where the temporary file of the entry written to path lies: beside it.
std::string temporaryFolderOf(const std::string& path) {
  const std::string parent = FileUtil::parentPath(path);
  return parent.empty() ? std::string(".") : parent;
}

// Walks every entry once before anything is written, so that an archive
// with one bad name, or one that cannot fit the disk, leaves the disk
// untouched. The declared sizes are what the extraction later holds each
// entry to. Answers the folders the files' temporaries go to.
IError checkEntries(unzFile zip, const std::string& target, const std::vector<ZPOS64_T>& records,
                    std::set<std::string>& fileFolders) {
  std::map<std::string, std::string> seen;     // path in the target -> the name that leads there
  std::map<std::string, std::string> folders;  // a folder some entry lies in -> that entry's name
  uint64_t declared = 0;
  for (const ZPOS64_T record : records) {
    std::string name;
    unz_file_info64 info;
    if (!goToEntry(zip, record, name, info)) return IError(-1, "could not read file info");
    std::string why = refusalOfEntryName(name);
    if (!why.empty()) return IError(-1, why);
    if (target.size() + name.size() + 1 > ZipImpl::kMaxTargetPath) return IError(-1, "entry name too long: " + name);
    // A second entry leading to the same path, however it is spelled,
    // would silently replace the first (or clash with its folder).
    const std::string path = pathOfEntryName(name);
    const auto [earlier, added] = seen.emplace(path, name);
    if (!added)
      return IError(-1, "duplicate entry name: " + name +
                            (earlier->second == name ? std::string() : " (same as " + earlier->second + ")"));
    // A file where another entry needs a folder ("a" and "a/b", in either
    // order) could only be written part way.
    const bool isFolder = name.back() == '/';
    const auto holder = folders.find(path);
    if (!isFolder && holder != folders.end()) return IError(-1, fileAndFolder(path, holder->second, name));
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      const std::string folder = path.substr(0, slash);
      const auto file = seen.find(folder);
      if (file != seen.end() && file->second.back() != '/')
        return IError(-1, fileAndFolder(folder, file->second, name));
      folders.emplace(folder, name);
    }
    if (!isFolder) {
      declared += std::min<uint64_t>(info.uncompressed_size, UINT64_MAX - declared);
      fileFolders.insert(temporaryFolderOf(target + name));
    }
  }
  const uint64_t available = freeBytes(target);
  if (declared > available)
    return IError(-1, "not enough disk space: the archive needs " + std::to_string(declared) + " bytes, " +
                          std::to_string(available) + " are free in " + target);
  return IError::Success();
}

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= size_t(w);
  }
  return true;
}

// The mode the archive records for a file made on a Unix system keeps its
// execute bits (never set-id bits or write for others); else 0644.
mode_t modeOf(const unz_file_info64& info) {
  constexpr unsigned kUnixHost = 3;
  const mode_t recorded = mode_t(info.external_fa >> 16);
  const bool executable = (info.version >> 8) == kUnixHost && (recorded & 0111) != 0;
  return executable ? 0755 : 0644;
}

// Writes the open entry's bytes (read raw, unpacked here so that nothing
// beyond the size its header declares is ever written) to fd, checking its
// CRC.
class EntryWriter {
 public:
  EntryWriter(unzFile zip, int fd, const unz_file_info64& info, const std::string& name)
      : zip_(zip), fd_(fd), info_(info), name_(printableEntryName(name)) {}

  IError run() {
    if (info_.flag & 1) return IError(-1, "encrypted entry: " + name_);
    if (info_.compression_method == 0) return copyStored();
    if (info_.compression_method == Z_DEFLATED) return inflateAll();
    return IError(-1, "unsupported compression method in entry: " + name_);
  }

 private:
  IError emit(const char* data, size_t n) {
    written_ += n;
    if (written_ > info_.uncompressed_size) return IError(-1, "entry larger than its header declares: " + name_);
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(data), uInt(n));
    if (!writeAll(fd_, data, n)) return IError(-1, "could not write destination file: " + name_);
    return IError::Success();
  }

  IError finished() {
    if (written_ != info_.uncompressed_size) return IError(-1, "entry smaller than its header declares: " + name_);
    if (crc_ != info_.crc) return IError(-1, "crc error in entry: " + name_);
    return IError::Success();
  }

  IError copyStored() {
    for (;;) {
      const int n = unzReadCurrentFile(zip_, in_, sizeof in_);
      if (n == 0) return finished();
      if (n < 0) return IError(-1, "could not read entry: " + name_);
      IError e = emit(in_, size_t(n));
      if (e.code != 0) return e;
    }
  }

  IError inflateAll() {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return IError::Failure();
    std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&stream, &inflateEnd);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (stream.avail_in == 0) {
        const int n = unzReadCurrentFile(zip_, in_, sizeof in_);
        if (n < 0) return IError(-1, "could not read entry: " + name_);
        if (n == 0) return IError(-1, "entry ends early: " + name_);
        stream.next_in = reinterpret_cast<Bytef*>(in_);
        stream.avail_in = uInt(n);
      }
      stream.next_out = reinterpret_cast<Bytef*>(out_);
      stream.avail_out = sizeof out_;
      status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
        return IError(-1, "damaged data in entry: " + name_);
      IError e = emit(out_, sizeof out_ - stream.avail_out);
      if (e.code != 0) return e;
    }
    return finished();
  }

  unzFile zip_;
  int fd_;
  const unz_file_info64& info_;
  const std::string name_;
  uint64_t written_ = 0;
  uLong crc_ = crc32(0, Z_NULL, 0);
  char in_[kCopyBuffer];
  char out_[kCopyBuffer * 4];
};

// Copies the entry into a temporary file beside path and moves it over path
// once every byte is written and checked.
IError extractCurrentFile(unzFile zip, const std::string& path, const std::string& name,
                          const unz_file_info64& info) {
  const std::string folder = temporaryFolderOf(path);
  FileUtil::createDirectories(folder);
  std::string temp = FileUtil::unpackTemporaryTemplate(folder);
  const int fd = ::mkstemp(&temp[0]);
  if (fd < 0) return IError(-1, "could not open destination file");
  ::fchmod(fd, modeOf(info));

  int method = 0, level = 0;
  IError result = unzOpenCurrentFile2(zip, &method, &level, /*raw=*/1) == UNZ_OK
                      ? EntryWriter(zip, fd, info, name).run()
                      : IError(-1, "could not open file");
  if (::close(fd) != 0 && result.code == 0) result = IError(-1, "could not write destination file: " + name);
  unzCloseCurrentFile(zip);
  if (result.code == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
    result = IError(-1, "could not open destination file");
  if (result.code != 0) ::unlink(temp.c_str());
  return result;
}

// minizip refuses an archive whose end record sits at offset 0, which is
// exactly an archive without entries (22 bytes and an optional comment).
bool isEmptyArchive(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  unsigned char end[22];
  if (!file || std::fread(end, 1, sizeof end, file.get()) != sizeof end) return false;
  const bool signature = end[0] == 'P' && end[1] == 'K' && end[2] == 5 && end[3] == 6;
  const unsigned entries = end[10] | (end[11] << 8), commentLength = end[20] | (end[21] << 8);
  if (!signature || entries != 0 || std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  return std::ftell(file.get()) == long(sizeof end + commentLength);
}

}  // namespace

IError ZipImpl::compressFile(const std::string&, const std::string&) { return IError::Failure(); }

IError ZipImpl::compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  std::vector<uint8_t> buffer(kMaxDataResult);
  uLongf produced = buffer.size();
  if (::compress(buffer.data(), &produced, data, size) != Z_OK) return IError::Failure();
  buffer.resize(produced);
  out = std::move(buffer);
  return IError::Success();
}

IError ZipImpl::decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  std::vector<uint8_t> buffer(kMaxDataResult);
  uLongf produced = buffer.size();
  if (::uncompress(buffer.data(), &produced, data, size) != Z_OK) return IError::Failure();
  buffer.resize(produced);
  out = std::move(buffer);
  return IError::Success();
}

IError ZipImpl::decompressFile(const std::string& source, const std::string& target) {
  uint64_t entries = 0;
  return decompressFile(source, target, entries);
}

IError ZipImpl::decompressFile(const std::string& source, const std::string& target, uint64_t& entries) {
  entries = 0;
  if (!FileUtil::exists(target)) FileUtil::createDirectories(target);
  Archive zip(unzOpen64(source.c_str()));
  if (!zip) return isEmptyArchive(source) ? IError::Success() : IError(-1, "not found src path");
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return IError(-1, "could not read file global info");
  std::vector<ZPOS64_T> records;
  IError listed = entryRecords(zip.get(), global.number_entry, records);
  if (listed.code != 0) return listed;
  std::set<std::string> fileFolders;
  IError checked = checkEntries(zip.get(), target, records, fileFolders);
  if (checked.code != 0) return checked;
  // An extraction of this archive killed half way left its temporaries
  // where its files go.
  for (const auto& folder : fileFolders) FileUtil::removeLeftoverUnpacks(folder);

  for (const ZPOS64_T record : records) {
    std::string name;
    unz_file_info64 info;
    if (!goToEntry(zip.get(), record, name, info)) return IError(-1, "could not read file info");
    const std::string path = target + name;
    if (name.back() == '/') {
      if (!FileUtil::createDirectories(path)) return IError(-1, "could not create folder: " + name);
    } else {
      IError written = extractCurrentFile(zip.get(), path, name, info);
      if (written.code != 0) return written;
    }
  }
  entries = records.size();
  return IError::Success();
}

}  // namespace Compression
}  // namespace System
