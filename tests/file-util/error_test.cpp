/*
 * Checks IError's Success (code 0) and Failure (code -1) prototypes and errors built with their
 * own code and message. It also checks that a copy of a prototype can change without touching it,
 * that a derived error is destroyed whole through a base pointer, and that eight threads reading
 * the prototypes at once each get the right one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "IError.h"

using System::Runtime::IError;

TEST(IError, PrototypesAndOwnValues) {
  EXPECT_EQ(0, IError::Success().code);
  EXPECT_EQ("Success", IError::Success().message);
  EXPECT_EQ(-1, IError::Failure().code);
  EXPECT_EQ("Failure", IError::Failure().message);
  const IError own(28, "Operation timed out");
  EXPECT_EQ(28, own.code);
  EXPECT_EQ("Operation timed out", own.message);

  // Copies are independent of the prototype.
  IError changed = IError::Failure();
  changed.message = "changed";
  EXPECT_EQ("Failure", IError::Failure().message);
}

TEST(IError, DerivedErrorsAreDestroyedWhole) {
  struct Derived : IError {
    explicit Derived(bool* destroyed) : IError(7, "derived"), destroyed(destroyed) {}
    ~Derived() override { *destroyed = true; }
    bool* destroyed;
  };
  bool destroyed = false;
  std::unique_ptr<IError> e = std::make_unique<Derived>(&destroyed);
  e.reset();
  EXPECT_TRUE(destroyed);
}

TEST(IError, FirstUseFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each slot starts with code 1 and an empty message, so a slot that no thread wrote fails the
  // check below.
  std::vector<IError> seen(8, IError(1, ""));
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = i % 2 ? IError::Success() : IError::Failure(); });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(i % 2 ? "Success" : "Failure", seen[i].message);
}
