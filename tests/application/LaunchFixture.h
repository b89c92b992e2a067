/*
 * Runs each launch test against the process-wide MainAppDelegate. The constructor builds the
 * TestEnvironment, drops any store the delegate holds, and installs collaborators that only tally
 * their calls. Tests read those tallies through calls(). The destructor empties the collaborators
 * and releases the store again, so nothing one test sets on the shared delegate reaches the next.
 */
#pragma once
// A fresh profile with the delegate's store released, and collaborators that count their
// calls instead of reaching other subsystems.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "../support/TestEnvironment.h"
#include "Classes/MainAppDelegate.h"
#include "platform/OperationQueue.h"

namespace qn::test {

// One counter per stubbed collaborator. Atomic because the delegate may run the returned
// operations off the test thread.
struct CollaboratorCalls {
  std::atomic<int> createAccount{0}, getGroups{0}, settings{0}, wizard{0};
};

class LaunchFixture : public ::testing::Test {
 protected:
  explicit LaunchFixture(bool virtualTime = false) : env(virtualTime) {
    delegate().releaseStore();
    // A copy of the shared_ptr, so the settings and wizard lambdas keep the counters alive even if
    // the delegate holds them longer than the fixture.
    auto calls = calls_;
    // Builds a factory that bumps the given counter and returns an empty BlockOperation, so the
    // delegate can queue it without any network work.
    auto op = [](std::atomic<int>& counter) {
      return [&counter]() -> std::shared_ptr<Operation> {
        ++counter;
        return std::make_shared<BlockOperation>([] {});
      };
    };
    MainAppDelegate::Collaborators c;
    c.makeCreateAccountOperation = op(calls->createAccount);
    c.makeGetGroupsOperation = op(calls->getGroups);
    c.checkForNewSettings = [calls] { ++calls->settings; };
    c.presentSetupWizard = [calls] { ++calls->wizard; };
    MainAppDelegate::shared().setCollaborators(std::move(c));
  }
  ~LaunchFixture() override {
    MainAppDelegate::shared().setCollaborators({});
    delegate().releaseStore();
  }
  static MainAppDelegate& delegate() { return MainAppDelegate::shared(); }
  CollaboratorCalls& calls() { return *calls_; }

  TestEnvironment env;

 private:
  std::shared_ptr<CollaboratorCalls> calls_ = std::make_shared<CollaboratorCalls>();
};

}  // namespace qn::test
