// A pseudo-terminal that plays the serial line of one or more virtual slaves:
// the program under test opens the slave side path like a real port.
#pragma once

#include "sim/ModbusSlave.h"

#include <csignal>
#include <string>
#include <vector>

namespace kelvara::sim {

class PtyLine {
 public:
  PtyLine() = default;
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // Creates the pseudo-terminal; false with `error` set on failure.
  bool open(std::string& error);
  // The path a serial-port client opens (/dev/pts/N).
  const std::string& path() const { return FPath; }
  // A stable symlink to the path; removed again on destruction.
  bool makeLink(const std::string& link, std::string& error);

  void addSlave(ModbusSlave* slave) { FSlaves.push_back(slave); }

  // Answers requests until `stop` becomes non-zero.
  void serve(const volatile std::sig_atomic_t& stop);

  // Faults for tests and demos.
  bool silent = false;      // never answer (unplugged drive)
  bool corruptCrc = false;  // flip the last CRC byte of every answer

 private:
  void answer(const uint8_t* frame, std::size_t count);

  int FMaster = -1;
  int FSlaveKeep = -1;  // our own handle on the slave side, so the master never hangs up
  std::string FPath;
  std::string FLink;
  std::vector<ModbusSlave*> FSlaves;
  RequestFramer FFramer;
};

}  // namespace kelvara::sim
