/*
 * Keeps one shared archive behind a mutex; openAppArchive opens the new archive before taking the
 * lock, then swaps it in.
 */
#include "app_archive.h"

#include <mutex>

#include "resource_loader.h"

namespace {

std::mutex& archiveMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const engine::archive>& current() {
  static std::shared_ptr<const engine::archive> archive;
  return archive;
}

}  // namespace

std::shared_ptr<const engine::archive> appArchive() {
  std::lock_guard<std::mutex> lock(archiveMutex());
  return current();
}

void openAppArchive(const unsigned char* data, size_t size) {
  auto opened = std::make_shared<engine::archive>();
  const bool ok = opened->open(data, size);
  std::lock_guard<std::mutex> lock(archiveMutex());
  // A failed open leaves no archive at all, not the previous one.
  current() = ok ? std::move(opened) : nullptr;
}
