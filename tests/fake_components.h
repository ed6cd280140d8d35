// Component stand-ins that seal by copying, so tests can write and read
// replay bytes directly, and that can be told to misbehave.
#ifndef TAVLIN_TESTS_FAKE_COMPONENTS_H_
#define TAVLIN_TESTS_FAKE_COMPONENTS_H_

#include <cstring>

#include "codec/component_binding.h"

namespace tavlin {

// What an operation leaves in its in/out length.
enum class FakeLength {
  kExact,         // the bytes it copied
  kZero,          // a failure
  kOneShort,      // one less than it copied
  kOverCapacity,  // one more than the capacity it was given
};

inline uint32_t CopyThrough(const uint8_t* source, uint32_t source_length, uint8_t* destination, uint32_t* length,
                            FakeLength behaviour) {
  uint32_t capacity = *length;
  if (source_length > capacity) {
    *length = 0;
    return 0;
  }
  std::memcpy(destination, source, source_length);
  switch (behaviour) {
    case FakeLength::kExact:
      *length = source_length;
      break;
    case FakeLength::kZero:
      *length = 0;
      break;
    case FakeLength::kOneShort:
      *length = source_length - 1;
      break;
    case FakeLength::kOverCapacity:
      *length = capacity + 1;
      break;
  }
  return 1;
}

// Misbehaves on every call, or only on call number `faulty_call`.
class FaultSchedule {
 public:
  int faulty_call = 0;

 protected:
  FakeLength Behaviour(FakeLength configured) {
    ++calls_;
    return faulty_call == 0 || calls_ == faulty_call ? configured : FakeLength::kExact;
  }

 private:
  int calls_ = 0;
};

class FakeCipher final : public ICipher, public FaultSchedule {
 public:
  const char* Name() override { return "fake cipher"; }
  uint32_t Version() override { return 1; }
  uint32_t GetOutputLength(uint32_t length) override { return length == 0 ? output_for_zero : length; }
  int Encrypt(const uint8_t* source, uint32_t source_length, const char* key, uint8_t* destination,
              uint32_t* length) override {
    last_key = key;
    return CopyThrough(source, source_length, destination, length, Behaviour(encrypt));
  }
  int Decrypt(const uint8_t* source, uint32_t source_length, const char* key, uint8_t* destination,
              uint32_t* length) override {
    last_key = key;
    return CopyThrough(source, source_length, destination, length, Behaviour(decrypt));
  }

  uint32_t output_for_zero = 0;
  FakeLength encrypt = FakeLength::kExact;
  FakeLength decrypt = FakeLength::kExact;
  std::string last_key;
};

class FakeCompressor final : public ICompressor, public FaultSchedule {
 public:
  const char* Name() override { return "fake compressor"; }
  uint32_t Version() override { return 1; }
  int Compress(uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t source_length) override {
    return CopyThrough(source, source_length, destination, length, Behaviour(compress));
  }
  int Uncompress(uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t source_length) override {
    return CopyThrough(source, source_length, destination, length, Behaviour(uncompress));
  }

  FakeLength compress = FakeLength::kExact;
  FakeLength uncompress = FakeLength::kExact;
};

// Components as binding would leave them, made of the two fakes.
inline BoundComponents FakeBinding(FakeCipher* cipher, FakeCompressor* compressor) {
  static int library_stand_in;
  BoundComponents bound;
  bound.cipher = cipher;
  bound.compressor_library = &library_stand_in;
  bound.compressor = compressor;
  bound.key = "test key text";
  return bound;
}

// The same with one component missing, as binding leaves it when that
// library could not be loaded.
enum MissingComponent { kNoCipher, kNoCompressor };
inline BoundComponents FakeBindingWithout(MissingComponent missing, FakeCipher* cipher, FakeCompressor* compressor) {
  BoundComponents bound = FakeBinding(cipher, compressor);
  if (missing == kNoCipher) bound.cipher = nullptr;
  if (missing == kNoCompressor) bound.compressor = nullptr;
  return bound;
}

}  // namespace tavlin

#endif  // TAVLIN_TESTS_FAKE_COMPONENTS_H_
