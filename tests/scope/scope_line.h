// A link on virtual drives of the shipped types, on a clock the test steps:
// each millisecond the answers that are due reach the link, each tenth the
// scheduler ticks. The drives' motors, the line's timing (115200 baud) and
// the recorder's receive times all read the same clock, so nothing waits
// for real time and nothing races it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/MemorySerialPort.h"
#include "sim/DriveLoader.h"
#include "sim/SimLine.h"
#include "support/link_fixture.h"

namespace kelvara::test {

class ScopeLine {
 public:
  ScopeLine()
      : settings(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll")),
        db(QStringLiteral(KELVARA_SHIPPED_DB), dbMessages),
        line([this] { return nowUs; }) {
    settings.load();
    line.timing.emulate = true;
    line.timing.baud = 115200;
    link.port->onWritten = [this](const uint8_t* data, int count) {
      for (sim::Delivery& d : line.receive(data, static_cast<std::size_t>(count))) due.push_back(std::move(d));
    };
    link.link->setSendMs(20);
  }

  // A drive on the line and in the link's list, polled as start-up polls it
  // (its type's list of the shipped settings file) unless `polled` is false.
  TDeviceClass& addDrive(uint8_t station, const char* type, bool polled = true) {
    line.add(sim::MakeDrive({station, QString::fromLatin1(type)}, db, [this] { return nowUs / 1000; }));
    // Enabled (polled at start), type index 0; the rest of the record zero.
    const QString record = QString::asprintf("%02X00000001", station) + QString(110, QLatin1Char('0'));
    auto device = std::make_unique<TDeviceClass>(*link.comm, QStringLiteral("drive%1").arg(station), record);
    device->setsType(QString::fromLatin1(type));
    TDeviceClass* d = link.link->AddDevice(std::move(device));
    if (polled) QueueTypeCommandList(settings, *link.comm, QString::fromLatin1(type), station);
    return *d;
  }
  sim::VirtualDrive& drive(uint8_t station) { return *line.drive(station); }

  // Moves the clock on by `ms`, a millisecond at a time.
  void step(int ms) {
    for (int i = 0; i < ms; ++i) {
      nowUs += 1000;
      while (!due.empty() && due.front().atUs <= nowUs) {
        const std::vector<uint8_t> bytes = std::move(due.front().bytes);
        due.pop_front();
        link.port->feed(bytes);
      }
      if (nowUs % (TDevList::kTickMs * 1000) == 0) link.link->tick();
    }
  }
  // Steps until `done` holds or `ms` have passed on the clock; whether it held.
  template <typename F>
  bool stepUntil(F done, int ms) {
    for (int i = 0; i < ms && !done(); ++i) step(1);
    return done();
  }
  std::vector<std::pair<uint8_t, uint16_t>> cyclic() const {
    std::vector<std::pair<uint8_t, uint16_t>> out;
    for (const CommandItem& it : link.comm->cyclicItems()) out.push_back({it.station(), it.reg()});
    return out;
  }
  CommLayer& comm() { return *link.comm; }
  TDevList& devices() { return *link.link; }

  int64_t nowUs = 0;
  IniFile settings;
  MessageList dbMessages;
  ParamDatabase db;
  sim::SimLine line;
  MemoryLink link;
  std::deque<sim::Delivery> due;
};

}  // namespace kelvara::test
