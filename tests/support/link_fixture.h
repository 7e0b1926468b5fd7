// A link on an in-memory line, opened, with the scheduler driven by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "link/DevListClass.h"
#include "link/MemorySerialPort.h"
#include "support/link_internals.h"

namespace kelvara::test {

struct MemoryLink {
  MemoryLink() {
    auto p = std::make_unique<MemorySerialPort>();
    port = p.get();
    comm = std::make_unique<CommLayer>(std::move(p));
    port->open({});
    link = std::make_unique<TDevList>(*comm);
    link->setSendMs(80);
  }

  void ticks(int n) {
    for (int i = 0; i < n; ++i) link->tick();
  }
  const TMess* message(const QString& name) const {
    for (int i = 0; i < comm->messages.Count(); ++i)
      if (comm->messages.GetMessage(i)->sName == name) return comm->messages.GetMessage(i);
    return nullptr;
  }

  MemorySerialPort* port = nullptr;
  std::unique_ptr<CommLayer> comm;
  std::unique_ptr<TDevList> link;
};

class LinkFixture : public ::testing::Test, public MemoryLink {
 protected:
  // The first period after start lets the line settle: nothing is sent and
  // nothing counts as lost. Get it out of the way.
  void passStartupPeriod() {
    ticks(8);
    ASSERT_FALSE(link->settling());
    ASSERT_EQ(comm->counters().timeout, 0);
    test::LinkInternals::counters(*comm) = {};
  }
};

}  // namespace kelvara::test
