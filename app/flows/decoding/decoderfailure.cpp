/*
 * Marks a decoder program's failure answer with four bytes before its reason, and recognises any
 * answer that starts with them.
 */
#include "app/flows/decoding/decoderfailure.h"

#include <cstring>

#include "platform/writeall.h"

const char DecoderFailureMark[4] = {'S', 'D', 'X', 'F'};

bool IsDecoderFailure(const uint8_t* Answer, int64_t Size) {
  return Size >= 4 && std::memcmp(Answer, DecoderFailureMark, 4) == 0;
}

bool WriteDecoderFailure(int Fd, const std::string& Why) {
  return WriteAll(Fd, DecoderFailureMark, 4) && WriteAll(Fd, Why.data(), Why.size());
}
