// The sanitized build really tests sanitized programs, and a sanitizer report
// ends the process that made it, the programs the tests spawn included.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/process.h"

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr char kFaultVariable[] = "KELVANE_FAULT_ON_PURPOSE";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SanitizedBuild, TheProgramsUnderTestCarryBothSanitizers) {
  if (!kSanitized) GTEST_SKIP() << "not a sanitized build";
  for (const char* program : {"kelvane", "kelvane_saver", "kelvane_snapshot"}) {
    SCOPED_TRACE(program);
    std::string image = ReadFile(BuiltProgram(program));
    ASSERT_FALSE(image.empty()) << BuiltProgram(program);
    EXPECT_NE(image.find("__asan_init"), std::string::npos);
    EXPECT_NE(image.find("__ubsan_handle_"), std::string::npos);
  }
}

// Run only as a child of the test below, which asks for one of the faults.
TEST(SanitizerChild, DISABLED_CommitsTheFaultItIsAskedFor) {
  const char* fault = std::getenv(kFaultVariable);
  ASSERT_NE(fault, nullptr);
  volatile int big = INT_MAX;
  if (std::string(fault) == "overflow") {
    volatile int sum = big + 1;
    (void)sum;
  } else if (std::string(fault) == "shift") {
    volatile int shift = 40;
    volatile int shifted = 1 << shift;
    (void)shifted;
  } else if (std::string(fault) == "heap") {
    int* p = new int[4];
    volatile int past = p[big & 4];
    (void)past;
    delete[] p;
  }
}

TEST(SanitizedBuild, AReportEndsTheChildThatMadeItWithAFailure) {
  if (!kSanitized) GTEST_SKIP() << "not a sanitized build";
  struct Case {
    const char* fault;
    const char* report;
  };
  const Case cases[] = {
      {"overflow", "runtime error: signed integer overflow"},
      {"shift", "runtime error: shift exponent"},
      {"heap", "heap-buffer-overflow"},
  };
  const std::string log = ::testing::TempDir() + "kelvane-sanitizer-child";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The child inherits this test's sanitizer settings; only the report goes
    // to a file, so the fixture does not take it for an accident.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    std::string ubsan = std::getenv("UBSAN_OPTIONS") ? std::getenv("UBSAN_OPTIONS") : "";
    SpawnOptions options;
    options.env = {{kFaultVariable, c.fault},
                   {"ASAN_OPTIONS", asan + ":log_path=" + log},
                   {"UBSAN_OPTIONS", ubsan + ":log_path=" + log}};
    ChildProcess child = ChildProcess::Spawn(
        "/proc/self/exe",
        {"--gtest_also_run_disabled_tests", "--gtest_filter=SanitizerChild.*"}, options);
    ASSERT_TRUE(child.started()) << child.error();
    ASSERT_TRUE(child.Wait(30s));
    EXPECT_TRUE(child.exitCode() != 0 || child.termSignal() != 0)
        << "the fault was reported and the child went on: " << child.Describe();
    std::string report = ReadFile(log + "." + std::to_string(child.pid()));
    EXPECT_NE(report.find(c.report), std::string::npos) << report;
    std::remove((log + "." + std::to_string(child.pid())).c_str());
  }
}

}  // namespace
}  // namespace kelvane::test
