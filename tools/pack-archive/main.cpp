// Build tool: packs a folder into the UI archive format.
//   pack-archive <folder> <archive file> [--exclude <relative path>]...
//                [--add <relative path> <file>]...
// --add packs a file from elsewhere (a library installed by npm) under the
// given path; a missing file fails the build.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include "engine/archive.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes beside the target and renames, so that a failed run never leaves
// a half-written archive behind for the next build step.
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  const fs::path tmp = p.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
}

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> excluded;
  std::vector<std::pair<std::string, fs::path>> added;
  bool usage = argc < 3;
  for (int i = 3; i < argc && !usage;) {
    const std::string option = argv[i];
    if (option == "--exclude" && i + 1 < argc) {
      excluded.insert(argv[i + 1]);
      i += 2;
    } else if (option == "--add" && i + 2 < argc) {
      added.emplace_back(argv[i + 1], argv[i + 2]);
      i += 3;
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::cerr << "usage: pack-archive <folder> <archive file> [--exclude <relative path>]... "
                 "[--add <relative path> <file>]..."
              << std::endl;
    return 2;
  }
  try {
    const fs::path root = argv[1];
    std::vector<engine::archive_entry> entries;
    for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink)) {
      if (!e.is_regular_file()) continue;
      std::string path = e.path().lexically_relative(root).generic_string();
      if (excluded.count(path) == 0) entries.push_back({std::move(path), read_file(e.path())});
    }
    for (const auto& [path, file] : added) entries.push_back({path, read_file(file)});
    write_file(argv[2], engine::pack_archive(std::move(entries)));
  } catch (const std::exception& e) {
    std::cerr << "pack-archive: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
