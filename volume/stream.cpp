#include "volume/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int64_t TStream::Write(const void*, int64_t) { throw EStreamError("Stream write not supported"); }

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

int64_t TStream::Seek(int64_t Offset, int Origin) {
  switch (Origin) {
    case soBeginning: Pos = Offset; break;
    case soCurrent: Pos += Offset; break;
    case soEnd: Pos = Size() + Offset; break;
    default: break;
  }
  return Pos;
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.Seek(0, soBeginning);
    Count = Source.Size();
  }
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(Count > 0 ? Count : 1, 1 << 20)));
  int64_t done = 0;
  while (done < Count) {
    int64_t want = std::min<int64_t>(Count - done, static_cast<int64_t>(chunk.size()));
    int64_t got = Source.Read(chunk.data(), want);
    if (got <= 0) break;
    if (Write(chunk.data(), got) != got) throw EStreamError("Stream write error");
    done += got;
  }
  return done;
}

// ---- TMemoryStream

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  int64_t size = Size();
  if (Count <= 0 || Pos < 0 || Pos >= size) return 0;
  int64_t n = std::min(Count, size - Pos);
  std::memcpy(Buffer, Data.data() + Pos, static_cast<size_t>(n));
  Pos += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || Pos < 0) return 0;
  if (Pos + Count > Size()) Data.resize(static_cast<size_t>(Pos + Count));
  std::memcpy(Data.data() + Pos, Buffer, static_cast<size_t>(Count));
  Pos += Count;
  return Count;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  Data.resize(static_cast<size_t>(std::max<int64_t>(NewSize, 0)));
  if (Pos > Size()) Pos = Size();
}

void TMemoryStream::LoadFromStream(TStream& Source) {
  Source.Seek(0, soBeginning);
  int64_t size = Source.Size();
  Data.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  int64_t got = size > 0 ? Source.Read(Data.data(), size) : 0;
  Data.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  Pos = 0;
}

// ---- TBytesStream

int64_t TBytesStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || Pos < 0 || Pos >= Length) return 0;
  int64_t n = std::min(Count, Length - Pos);
  std::memcpy(Buffer, Base + Pos, static_cast<size_t>(n));
  Pos += n;
  return n;
}

// ---- TFileStream

TFileStream::~TFileStream() { Close(); }

bool TFileStream::OpenRead(const std::string& Path) {
  Close();
  Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  Writable = false;
  Pos = 0;
  return Fd >= 0;
}

void TFileStream::Adopt(int NewFd, bool CanWrite) {
  Close();
  Fd = NewFd;
  Writable = CanWrite;
  Pos = 0;
}

void TFileStream::Close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  Pos = 0;
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  if (Fd < 0 || Count <= 0 || Pos < 0) return 0;
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    ssize_t got = ::pread(Fd, out + done, static_cast<size_t>(Count - done), Pos + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  Pos += done;
  return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  if (!Writable) throw EStreamError("Stream write not supported");
  if (Fd < 0 || Count <= 0 || Pos < 0) return 0;
  int64_t done = 0;
  auto* in = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    ssize_t put = ::pwrite(Fd, in + done, static_cast<size_t>(Count - done), Pos + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += put;
  }
  Pos += done;
  return done;
}

int64_t TFileStream::Size() const {
  struct stat st{};
  if (Fd < 0 || ::fstat(Fd, &st) != 0) return 0;
  return st.st_size;
}

void TFileStream::SetSize(int64_t NewSize) {
  if (!Writable || Fd < 0 || NewSize < 0 || ::ftruncate(Fd, NewSize) != 0)
    throw EStreamError("Stream size cannot be changed");
}
