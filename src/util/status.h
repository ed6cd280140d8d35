// The result of an operation that can fail with a reason: ok, or a code
// saying what kind of failure and one line saying what failed and why.
// Cheap to return when ok (no allocation).
#ifndef TAVLIN_UTIL_STATUS_H_
#define TAVLIN_UTIL_STATUS_H_

#include <string>
#include <utility>

namespace tavlin {

class Status {
 public:
  enum class Code {
    kOk,
    kInvalidArgument,   // what was asked for cannot be done with what was given
    kMissingComponent,  // a component the operation needs is not bound
    kComponentFailed,   // a bound component gave a wrong answer
    kTooLarge,          // beyond what the format can hold
    kIOError,           // the file system refused; the message has its words
    kCorruption,        // a file's bytes are not what a valid file holds
    kNoMemory,
  };

  Status() = default;  // ok
  static Status Ok() { return Status(); }
  static Status Error(Code code, std::string message) { return Status(code, std::move(message)); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  // Empty when ok.
  const std::string& message() const { return message_; }

  // The same failure with `context` in front of its message ("context: message").
  Status Within(const std::string& context) const { return ok() ? *this : Status(code_, context + ": " + message_); }

 private:
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code code_ = Code::kOk;
  std::string message_;
};

}  // namespace tavlin

#endif  // TAVLIN_UTIL_STATUS_H_
