// The stream family every reader and driver reads through: memory, file and (in sectorstream.h)
// the free sectors of a volume. Positions and sizes are 64-bit. Seeking past the end is allowed;
// a read returns how many bytes it copied: fewer at the end, 0 at or past the end and at any
// negative position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class EStreamError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TStream {
public:
  virtual ~TStream() = default;

  // Copies up to Count bytes from the current position; returns the number copied.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes Count bytes; read-only streams throw EStreamError.
  virtual int64_t Write(const void* Buffer, int64_t Count);
  // Moves the position; returns the new position. Other origins leave it where it is.
  virtual int64_t Seek(int64_t Offset, int Origin);
  virtual int64_t Size() const = 0;
  virtual void SetSize(int64_t NewSize);

  int64_t Position() const { return Pos; }
  void SetPosition(int64_t NewPosition) { Seek(NewPosition, soBeginning); }

  // Reads exactly Count bytes; false (position advanced by what was read) when fewer came.
  bool ReadExact(void* Buffer, int64_t Count) { return Count >= 0 && Read(Buffer, Count) == Count; }
  // Reads Count bytes at Offset without caring for the current position afterwards.
  int64_t ReadAt(int64_t Offset, void* Buffer, int64_t Count) {
    if (Offset < 0) return 0;
    Seek(Offset, soBeginning);
    return Read(Buffer, Count);
  }
  // Copies Count bytes (all of Source from position 0 when Count is 0) into this stream.
  int64_t CopyFrom(TStream& Source, int64_t Count);

  // Scans that found nothing, remembered by a stream whose bytes lie at fixed places of a
  // volume (the sweep's), so that the next candidate does not scan the same bytes again: the
  // cost of a sweep stays linear in the volume however many false headers it holds. Key names
  // what was looked for. KnownClean answers the first position at or after Pos that no scan
  // for Key has passed (Pos when nothing is known); MarkClean records that a scan for Key from
  // every position in [From, To) found nothing. The base stream remembers nothing.
  virtual int64_t KnownClean(uint64_t Key, int64_t Pos) { return Pos; }
  virtual void MarkClean(uint64_t Key, int64_t From, int64_t To) {}

protected:
  int64_t Pos = 0;
};

// A growable stream in memory.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> Bytes) : Data(std::move(Bytes)) {}

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Size() const override { return static_cast<int64_t>(Data.size()); }
  void SetSize(int64_t NewSize) override;

  void Clear() { Data.clear(); Pos = 0; }
  const uint8_t* Memory() const { return Data.data(); }
  uint8_t* Memory() { return Data.data(); }
  std::vector<uint8_t>& Bytes() { return Data; }
  const std::vector<uint8_t>& Bytes() const { return Data; }
  // Replaces the contents with the whole of Source (read from its position 0).
  void LoadFromStream(TStream& Source);

private:
  std::vector<uint8_t> Data;
};

// A read-only stream over bytes that someone else owns (no copy).
class TBytesStream : public TStream {
public:
  TBytesStream(const void* Bytes, int64_t Length)
      : Base(static_cast<const uint8_t*>(Bytes)), Length(Length < 0 ? 0 : Length) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Size() const override { return Length; }

private:
  const uint8_t* Base;
  int64_t Length;
};

// A stream over a file descriptor that it owns. Open read-only with OpenRead; writers are made
// by the caller (who chooses how the file is created) and handed over with Adopt.
class TFileStream : public TStream {
public:
  TFileStream() = default;
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Opens Path read-only (O_RDONLY); false when it cannot be opened.
  bool OpenRead(const std::string& Path);
  // Takes ownership of an open descriptor.
  void Adopt(int Fd, bool Writable);
  void Close();
  bool IsOpen() const { return Fd >= 0; }
  int Handle() const { return Fd; }

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Size() const override;
  void SetSize(int64_t NewSize) override;

private:
  int Fd = -1;
  bool Writable = false;
};
