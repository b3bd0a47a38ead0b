#include "System.Compression/ZipImpl.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "FileUtil.h"
#include "System.Compression/ZipEntryName.h"

namespace System {
namespace Compression {

using Runtime::IError;

namespace {

constexpr size_t kCopyBuffer = 8192;

struct ArchiveCloser {
  void operator()(void* zip) const { unzClose(zip); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

// The current entry's stored name, or false when its information cannot be read.
bool currentName(unzFile zip, std::string& name) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  name.assign(info.size_filename, '\0');
  if (unzGetCurrentFileInfo64(zip, &info, &name[0], info.size_filename, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  return true;
}

// Walks every entry name once before anything is written, so that an
// archive with one bad name leaves the disk untouched.
IError checkNames(unzFile zip, const std::string& target, uint64_t count) {
  if (unzGoToFirstFile(zip) != UNZ_OK) return IError(-1, "could not read file info");
  for (uint64_t i = 0; i < count; ++i) {
    std::string name;
    if (!currentName(zip, name)) return IError(-1, "could not read file info");
    std::string why = refusalOfEntryName(name);
    if (!why.empty()) return IError(-1, why);
    if (target.size() + name.size() + 1 > ZipImpl::kMaxTargetPath) return IError(-1, "entry name too long: " + name);
    if (i + 1 < count && unzGoToNextFile(zip) != UNZ_OK) return IError(-1, "cound not read next file");
  }
  return unzGoToFirstFile(zip) == UNZ_OK ? IError::Success() : IError(-1, "could not read file info");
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

// Copies the open entry into a temporary file beside path and moves it
// over path once every byte is written and the entry's CRC has checked.
IError extractCurrentFile(unzFile zip, const std::string& path, const std::string& name) {
  std::string parent = FileUtil::parentPath(path);
  if (!parent.empty()) FileUtil::createDirectories(parent);
  std::string temp = (parent.empty() ? std::string(".") : parent) + "/.unzip-XXXXXX";
  const int fd = ::mkstemp(&temp[0]);
  if (fd < 0) return IError(-1, "could not open destination file");
  ::fchmod(fd, 0644);

  std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
  IError result = IError::Success();
  for (;;) {
    const int n = unzReadCurrentFile(zip, buffer.get(), kCopyBuffer);
    if (n == 0) break;
    if (n < 0) {
      result = IError::Failure();
      break;
    }
    if (!writeAll(fd, buffer.get(), size_t(n))) {
      result = IError(-1, "could not write destination file: " + name);
      break;
    }
  }
  if (::close(fd) != 0 && result.code == 0) result = IError(-1, "could not write destination file: " + name);
  // Closing the entry is where the CRC of what was read is compared.
  const int closed = unzCloseCurrentFile(zip);
  if (result.code == 0 && closed == UNZ_CRCERROR) result = IError(-1, "crc error in entry: " + name);
  else if (result.code == 0 && closed != UNZ_OK) result = IError::Failure();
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
  if (!FileUtil::exists(target)) FileUtil::createDirectories(target);
  Archive zip(unzOpen64(source.c_str()));
  if (!zip) return isEmptyArchive(source) ? IError::Success() : IError(-1, "not found src path");
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return IError(-1, "could not read file global info");
  if (global.number_entry == 0) return IError::Success();

  IError checked = checkNames(zip.get(), target, global.number_entry);
  if (checked.code != 0) return checked;

  for (uint64_t i = 0; i < global.number_entry; ++i) {
    std::string name;
    if (!currentName(zip.get(), name)) return IError(-1, "could not read file info");
    const std::string path = target + name;
    if (name.back() == '/') {
      if (!FileUtil::createDirectories(path)) return IError(-1, "could not create folder: " + name);
    } else {
      if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return IError(-1, "could not open file");
      IError written = extractCurrentFile(zip.get(), path, name);
      if (written.code != 0) return written;
    }
    if (i + 1 < global.number_entry && unzGoToNextFile(zip.get()) != UNZ_OK)
      return IError(-1, "cound not read next file");
  }
  return IError::Success();
}

}  // namespace Compression
}  // namespace System
