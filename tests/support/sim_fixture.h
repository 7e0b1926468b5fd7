// Virtual drives of the shipped installation on a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/ParamDatabase.h"
#include "link/MessageList.h"
#include "sim/DriveLoader.h"
#include "support/frames.h"

namespace kelvara::test {

class SimFixture : public ::testing::Test {
 protected:
  SimFixture() : db(QStringLiteral(KELVARA_SHIPPED_DB), messages) {}

  sim::VirtualDrive& drive(const char* type, uint8_t station = 1) {
    drives.push_back(sim::MakeDrive({station, QString::fromLatin1(type)}, db, [this] { return now; }));
    return *drives.back();
  }
  // Reads one register; nothing for an exception answer.
  static std::optional<uint16_t> read(sim::VirtualDrive& d, uint16_t reg) {
    const auto a = ask(d, {d.station(), 0x03, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), 0, 1});
    if (a.size() != 7) return std::nullopt;
    return static_cast<uint16_t>(a[3] << 8 | a[4]);
  }
  // Writes one register; the exception code, or 0 when the write was echoed.
  static int write(sim::VirtualDrive& d, uint16_t reg, uint16_t value) {
    const auto a = ask(d, {d.station(), 0x06, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                           static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
    return a.size() == 5 ? a[2] : 0;
  }
  static std::vector<uint8_t> ask(sim::VirtualDrive& d, std::vector<uint8_t> body) {
    const auto f = withCrc(std::move(body));
    return d.handle(f.data(), f.size());
  }
  // Moves the clock on in steps, as polling would.
  void wait(sim::VirtualDrive& d, int ms) {
    for (int t = 0; t < ms; t += 50) {
      now += 50;
      d.running();
    }
  }

  int64_t now = 0;
  MessageList messages;
  ParamDatabase db;
  std::vector<std::unique_ptr<sim::VirtualDrive>> drives;
};

}  // namespace kelvara::test
