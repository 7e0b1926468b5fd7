// kelvara-drivesim: virtual Modbus RTU drives on a pseudo-terminal.
// Prints the device path to open as the first line of its output, then
// answers requests until it is stopped (Ctrl+C or SIGTERM).
#include "sim/PtyLine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using kelvara::sim::ModbusSlave;
using kelvara::sim::PtyLine;
using kelvara::sim::SlaveRegister;

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

void usage() {
  std::fprintf(stderr,
               "usage: kelvara-drivesim [--station N]... [--reg ADDR=VALUE]... [--ro ADDR=VALUE]...\n"
               "                        [--max-read N] [--silent] [--bad-crc] [--link PATH]\n");
}

bool parseNumber(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 0);
  return end && *end == '\0';
}

bool parseAssignment(const std::string& s, uint16_t& reg, uint16_t& value) {
  const auto eq = s.find('=');
  long r = 0, v = 0;
  if (eq == std::string::npos || !parseNumber(s.substr(0, eq), r) || !parseNumber(s.substr(eq + 1), v)) return false;
  if (r < 0 || r > 0xFFFF || v < -32768 || v > 0xFFFF) return false;
  reg = static_cast<uint16_t>(r);
  value = static_cast<uint16_t>(v);
  return true;
}

// A small drive-like register map: parameters, control and monitoring values.
void defineDefaults(ModbusSlave& s) {
  for (uint16_t r = 0xF000; r < 0xF020; ++r) s.define(r, {0, true});
  s.set(0xF002, 2);     // command source: serial link
  s.set(0xF00C, 5000);  // maximum frequency, 50.00 Hz
  for (uint16_t r = 0x0000; r < 0x0020; ++r) s.define(r, {0, true});
  s.define(0x1000, {0, true, 0, 10000});  // frequency setpoint, 0.01 %
  s.define(0x2000, {0, true});            // control word
  s.define(0x3000, {3, false});           // run state: stopped
  for (uint16_t r = 0x7000; r < 0x7010; ++r) s.define(r, {0, false});
  s.set(0x7002, 3800);  // bus voltage
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> stations;
  std::vector<std::pair<uint16_t, SlaveRegister>> regs;
  std::string link;
  long maxRead = 30;
  bool silent = false, badCrc = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    long n = 0;
    uint16_t reg = 0, val = 0;
    if (a == "--station" && next(v) && parseNumber(v, n) && n >= 0 && n <= 247) {
      stations.push_back(static_cast<int>(n));
    } else if ((a == "--reg" || a == "--ro") && next(v) && parseAssignment(v, reg, val)) {
      regs.push_back({reg, SlaveRegister{val, a == "--reg"}});
    } else if (a == "--max-read" && next(v) && parseNumber(v, maxRead) && maxRead > 0) {
    } else if (a == "--link" && next(v)) {
      link = v;
    } else if (a == "--silent") {
      silent = true;
    } else if (a == "--bad-crc") {
      badCrc = true;
    } else {
      std::fprintf(stderr, "kelvara-drivesim: bad argument: %s\n", a.c_str());
      usage();
      return 2;
    }
  }
  if (stations.empty()) stations.push_back(1);

  std::vector<std::unique_ptr<ModbusSlave>> slaves;
  PtyLine line;
  for (int st : stations) {
    auto s = std::make_unique<ModbusSlave>(static_cast<uint8_t>(st));
    defineDefaults(*s);
    for (const auto& [r, def] : regs) s->define(r, def);
    s->maxReadCount = static_cast<int>(maxRead);
    line.addSlave(s.get());
    slaves.push_back(std::move(s));
  }
  line.silent = silent;
  line.corruptCrc = badCrc;

  std::string error;
  if (!line.open(error) || (!link.empty() && !line.makeLink(link, error))) {
    std::fprintf(stderr, "kelvara-drivesim: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("%s\n", link.empty() ? line.path().c_str() : link.c_str());
  std::fflush(stdout);
  line.serve(gStop);
  return 0;
}
