// Every binding outcome, on layouts staged the way a host installs the
// components: <case>/bin/ holds the cipher library, <case>/ the compressor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "frame/host_recorder.h"
#include "platform/env.h"
#include "test_services.h"

namespace tavlin {
namespace {

std::string LayoutBin(const std::string& layout) {
  const char sep = platform::kPathSeparator;
  return GetAppDirectory() + "layouts" + sep + layout + sep + "bin" + sep;
}

struct Outcome {
  const char* layout;
  bool traced;
  bool cipher;
  uint32_t sealed_length;
  bool compressor_library;
  bool compressor_entry;
  bool compressor;
  const char* problem;  // how the diagnostics line starts; "" for none
};

const Outcome kOutcomes[] = {
    // layout                 traced cipher sealed compLib entry  comp
    {"full",                  true,  true,  1308,  true,   true,  true,  ""},
    {"no_cipher",             false, false, 0,     false,  false, false, "cipher component not loaded: "},
    {"cipher_without_entry",  true,  false, 0,     true,   true,  true,  "cipher component has no entry point CreateObject: "},
    {"zero_output_cipher",    true,  true,  0,     true,   true,  true,  "cipher component answered 0 for the output length"},
    {"no_compressor",         true,  true,  1308,  false,  false, false, "compressor component not loaded: "},
    {"compressor_without_entry", true, true, 1308, true,   false, false, "compressor component has no entry point GetGameZipPtr: "},
};

TEST(BindingTest, EveryOutcome) {
  for (const Outcome& expected : kOutcomes) {
    SCOPED_TRACE(expected.layout);
    CapturedTrace trace;
    FakeClock clock;
    std::string bin = LayoutBin(expected.layout);
    HostRecorder recorder(clock, trace, BindComponents(bin, "lanternfieldsoup", &trace));
    const BoundComponents& bound = recorder.components();

    std::vector<std::string> lines;
    if (expected.traced) lines.push_back(bin + kCompressorLibraryPath);
    EXPECT_EQ(trace.lines, lines);
    EXPECT_EQ(bound.cipher != nullptr, expected.cipher);
    EXPECT_EQ(recorder.open_gate_length(), expected.sealed_length);
    EXPECT_EQ(bound.compressor_library != nullptr, expected.compressor_library);
    EXPECT_EQ(bound.compressor_entry != nullptr, expected.compressor_entry);
    EXPECT_EQ(bound.compressor != nullptr, expected.compressor);
    EXPECT_EQ(bound.key, "lanternfieldsoup");
    if (*expected.problem == '\0') {
      EXPECT_TRUE(bound.problems.empty());
    } else {
      ASSERT_EQ(bound.problems.size(), 1u);
      EXPECT_EQ(bound.problems[0].rfind(expected.problem, 0), 0u) << bound.problems[0];
      // A library not loaded is named by its full path, with the loader's words after it.
      if (!expected.compressor_library) {
        EXPECT_NE(bound.problems[0].find(bin), std::string::npos);
      }
    }
  }
}

TEST(BindingTest, TracesThePathAsComposedWhetherOrNotTheFileExists) {
  CapturedTrace trace;
  BindComponents(LayoutBin("no_compressor"), "k", &trace);
  ASSERT_EQ(trace.lines.size(), 1u);
  EXPECT_NE(trace.lines[0].find(std::string("bin") + platform::kPathSeparator + kCompressorLibraryPath),
            std::string::npos);
}

// A file that is no library for this system (here not one at all, as a
// DLL of the other bitness is not): the loader's words name the file.
TEST(BindingTest, ALibraryThatDoesNotLoadIsNamedInTheLoadersWords) {
  const char sep = platform::kPathSeparator;
  std::string bin = GetAppDirectory() + "layouts" + sep + "not_a_library" + sep + "bin" + sep;
  ASSERT_TRUE(platform::CreateDirectories(bin));
  std::ofstream(bin + kCipherLibraryName, std::ios::binary) << std::string(4096, 'x');
  CapturedTrace trace;
  BoundComponents bound = BindComponents(bin, "k", &trace);
  EXPECT_EQ(bound.cipher, nullptr);
  ASSERT_FALSE(bound.problems.empty());
  const std::string& problem = bound.problems[0];
  std::string start = std::string("cipher component not loaded: ") + bin + kCipherLibraryName + ": ";
  ASSERT_EQ(problem.rfind(start, 0), 0u) << problem;
  std::string words = problem.substr(start.size());
  EXPECT_EQ(words.find('%'), std::string::npos) << words;
#if defined(_WIN32)
  EXPECT_NE(words.find(kCipherLibraryName), std::string::npos) << words;
#endif
}

// Without the executable's folder nothing is bound: no component is ever
// loaded by a relative name, which a search order or the working folder
// would resolve.
TEST(BindingTest, NoFolderOrARelativeOneBindsNothing) {
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(GetAppDirectory());
  const char sep = platform::kPathSeparator;
  for (std::string folder : {std::string(), std::string("layouts") + sep + "full" + sep + "bin" + sep}) {
    SCOPED_TRACE(folder);
    CapturedTrace trace;
    BoundComponents bound = BindComponents(folder, "k", &trace);
    EXPECT_EQ(bound.cipher, nullptr);
    EXPECT_EQ(bound.compressor_library, nullptr);
    EXPECT_TRUE(trace.lines.empty());
  }
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace tavlin
