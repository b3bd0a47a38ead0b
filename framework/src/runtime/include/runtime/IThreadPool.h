// A fixed set of worker threads that run what must not block the script
// thread.
#pragma once

class IThreadPool {
 public:
  // Marks the pool as stopped: enqueueing throws from now on, workers leave
  // after their current task.
  virtual void shutdown() = 0;
  virtual int size() const = 0;

 protected:
  // Pools are owned and destroyed through their concrete type.
  ~IThreadPool() = default;
};
