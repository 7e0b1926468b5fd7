// TDevList: the list of drives and the polling scheduler of the one serial
// line. A 10 ms tick sends the next request once the send period has passed
// (declaring the previous one lost if it was not answered); received bytes
// are assembled, CRC-checked, matched to the request by order and handed to
// the answering drive and the receive events.
#pragma once

#include "link/CommLayer.h"

#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelvara {

class TDeviceClass;

// What the link did with the bytes of one exchange; a diagnostic hook beside
// the receive events, which only fire for known drives. It is raised after
// the queues have advanced, so a handler may queue a request again.
enum class TraceKind {
  Frame,      // a frame with a correct CRC was taken
  CrcError,   // a frame was taken and failed its CRC check
  NotAFrame,  // bytes with an unexpected function code were discarded
  Timeout,    // the send period ended without an answer
};

class TDevList {
 public:
  using SendEvent = std::function<void(const std::array<uint8_t, 256>& sendBuffer)>;
  using ReceiveEvent = std::function<void(TDeviceClass* device, uint16_t reg)>;
  using PlainEvent = std::function<void()>;
  using TraceEvent = std::function<void(TraceKind kind, const uint8_t* bytes, int count)>;

  static constexpr int kTickMs = 10;

  // Loads the drives from `deviceFile` (the device list file) when given; the
  // file is written back there at destruction when SaveData() is set.
  explicit TDevList(CommLayer& comm, const QString& deviceFile = QString());
  ~TDevList();
  TDevList(const TDevList&) = delete;
  TDevList& operator=(const TDevList&) = delete;

  // One 10 ms step; the timer calls it, tests call it directly.
  void tick();
  // Sends the next request now; false when nothing was sent.
  bool sendCmd();
  // Handles a request that was not answered within the send period.
  void outTimePro();
  // The data-arrived handler of the serial port.
  void ReceiveData(const uint8_t* data, uint16_t count);
  // Writes send-buffer bytes 0..length-1 as a request awaiting its answer.
  bool sendFrame(int length);

  // --- properties ---
  uint16_t SendMs() const { return FSendMs; }
  void setSendMs(uint16_t ms) { FSendMs = ms; }
  bool FaseSend() const { return FFaseSend; }
  void setFaseSend(bool on) { FFaseSend = on; }
  bool TimeEnable() const;
  void setTimeEnable(bool on);
  bool SaveData() const { return FSaveData; }
  void setSaveData(bool on) { FSaveData = on; }
  uint16_t idleCount() const { return IdleCount; }

  // --- drives on the line (the device list) ---
  void LoadDevFromJSON(const QString& aFileName);
  void SaveDevToJSON(const QString& aFileName);
  // First drive with this station, or none. The last drive looked at is
  // remembered and tried first next time.
  TDeviceClass* GetDeviceInd(int h);
  TDeviceClass* GetDeviceInd(const QString& DName);
  // The drive after the one with station h; the first one after the last
  // drive or for an unknown station; none for an empty list.
  TDeviceClass* GetNext(int h);
  bool DeleDeviceInd(uint8_t DevID);
  // Takes ownership of a new drive at the end of the list.
  TDeviceClass* AddDevice(std::unique_ptr<TDeviceClass> device);
  int DeviceCount() const { return static_cast<int>(FDeviceDatas.size()); }
  TDeviceClass* Device(int index) const;
  // Seconds from the second-counter value wTime to now (16-bit wrap).
  uint16_t GetIntervalSecond(uint16_t wTime) const;

  // --- events; each has one subscriber, assigning replaces it ---
  SendEvent OnSendEvent;
  ReceiveEvent OnReceiveMainEvent;
  ReceiveEvent OnReceiveEvent;
  PlainEvent OnOutTimeEvent;
  PlainEvent OnOutTimeMainEvent;
  TraceEvent OnTrace;
  // Shows a line in the serial monitor panel; returns false when the panel is
  // hidden (the caller then uses the message list instead).
  std::function<bool(const QString& line)> OnMonitorLine;

  CommLayer& comm() { return FComm; }

 private:
  void dispatch(int length);
  // Whether the frame just taken can be the answer to the request in flight.
  bool answersRequestInFlight(int length) const;
  void advanceQueues();
  void advanceCyclicCursor();
  void stampValues();
  void trace(TraceKind kind, const uint8_t* bytes, int count);

  CommLayer& FComm;
  QString FDeviceFile;
  std::vector<std::unique_ptr<TDeviceClass>> FDeviceDatas;
  TDeviceClass* DevRec = nullptr;  // last drive found by a lookup; not owned
  QTimer TimerInt;
  int FTimerTag = 0;  // counts ticks 0..99 for the second counter
  uint16_t w_SendMs = 0;
  uint16_t FSendMs = 0;
  uint16_t IdleCount = 0;
  bool FFaseSend = false;
  bool FSaveData = false;
  bool FRetired = false;  // the request in flight was answered by discarded bytes
};

}  // namespace kelvara
