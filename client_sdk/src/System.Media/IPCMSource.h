#pragma once

#include <cstdint>

// What a pull-model sound output reads PCM from, on the device's thread:
// beforeRead first, then readPCM, once per device buffer.
class IPCMSource {
 public:
  // Writes at most size bytes and answers how many it wrote; the rest of the
  // buffer is left as the output prepared it (silence).
  virtual int32_t readPCM(uint8_t* buffer, uint32_t size) = 0;
  virtual void beforeRead() = 0;

 protected:
  ~IPCMSource() = default;
};
