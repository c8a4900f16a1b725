// Package qtfb is the client side of the AppLoad launcher's "qtfb" framebuffer: a shared-memory
// picture of the panel plus a sequenced-packet socket over which the program asks for refreshes
// and receives touch and pen input, rotation notices and termination.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "base/result.h"
#include "qtfb/queue.h"

namespace qtfb {

// The launcher's default framebuffer, used when QTFB_KEY names none. Not a secret.
inline constexpr uint32_t kDefaultKey = 245209899;
// Where the launcher listens; QTFB_SOCKET may name another path (tests, several emulators).
inline constexpr const char* kSocketPath = "/tmp/qtfb.sock";

// Input event types the program tells apart; others are movements and the like.
inline constexpr int32_t kTouchDown = 16, kTouchUp = 17, kPenDown = 32, kPenUp = 33;

struct InputEvent {
  int32_t Type = 0;
  int32_t DevID = 0;
  int32_t X = 0, Y = 0;  // panel pixels, native portrait position
  int32_t D = 0;
};

using Message = std::array<uint8_t, 24>;

// Client is one connection. A Client made by hand (fd -1, Shm pointing at plain memory) is a
// framebuffer whose sends fail and are ignored, which is what tests and benchmarks need.
struct Client {
  int64_t fd = -1;
  int64_t shmFD = -1;
  std::span<uint8_t> Shm;
  int64_t Width = 0, Height = 0;  // of the buffer asked for: FormatSize of the format
  Queue<InputEvent> Input{64};
  Queue<int64_t> Rotation{8};
  Signal Terminated;

  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { Close(); }

  base::Status FullUpdate();
  base::Status PartialUpdate(int32_t x, int32_t y, int32_t w, int32_t h);
  base::Status SetRefreshMode(int32_t mode);
  base::Status RequestFullRefresh();
  // Close stops the receive task, unmaps the shared memory and closes both descriptors.
  void Close();

  base::Status send(const Message& m);
  void readLoop();
  // handle acts on one received message (cut or zero-filled to 32 bytes); false for terminate.
  bool handle(const uint8_t (&msg)[32]);
  std::thread reader;
};

// KeyFromEnv reads QTFB_KEY as a decimal unsigned 32-bit number, else the default key.
uint32_t KeyFromEnv();
// keyFrom is KeyFromEnv on a given value (null when unset).
uint32_t keyFrom(const char* v);
// FormatFor is the pixel format code for a panel size.
int32_t FormatFor(int64_t width, int64_t height);
// FormatSize is the panel size a pixel format code stands for: 1-3 the Paper Pro's, 4-6 the
// Move's, 0 the older tablet's.
std::pair<int64_t, int64_t> FormatSize(int32_t format);
// SocketPath is QTFB_SOCKET when set and not empty, else the launcher's path.
std::string SocketPath();
// Connect attaches to the framebuffer and starts the receive task.
base::Result<std::unique_ptr<Client>> Connect(uint32_t key, int32_t format);

// The wire form of the messages, little-endian.
Message initMessage(uint32_t key, int32_t format);
Message updateMessage(bool partial, int32_t x, int32_t y, int32_t w, int32_t h);
Message refreshModeMessage(int32_t mode);
Message fullRefreshMessage();
// decodeEvent reads the five fields of an input message (bytes 8..27).
InputEvent decodeEvent(const uint8_t* msg);

}  // namespace qtfb
