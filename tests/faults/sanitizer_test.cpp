// The sanitized build really tests sanitized programs, and a sanitizer report
// ends the process that made it, the programs the tests spawn included.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/process.h"

namespace kelvane::test {
namespace {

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
    const char* orReport;  // the other sanitizer may see it first
  };
  const Case cases[] = {
      {"overflow", "runtime error: signed integer overflow", nullptr},
      {"shift", "runtime error: shift exponent", nullptr},
      {"heap", "ERROR: AddressSanitizer: heap-buffer-overflow",
       "runtime error: load of address"},
  };
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string log = ::testing::TempDir() + "kelvane-sanitizer-child-" + std::to_string(getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Through the shell rather than the test fixture, which would rightly
    // take the report for an accident: the child inherits this process's
    // sanitizer settings and only its standard error goes to a file.
    const std::string command = std::string(kFaultVariable) + "=" + c.fault + " '" + self +
                                "' --gtest_also_run_disabled_tests"
                                " --gtest_filter=SanitizerChild.* >/dev/null 2>'" + log + "'";
    int status = std::system(command.c_str());
    ASSERT_NE(status, -1);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the fault was reported and the child went on";
    std::string report = ReadFile(log);
    EXPECT_TRUE(report.find(c.report) != std::string::npos ||
                (c.orReport && report.find(c.orReport) != std::string::npos))
        << report;
  }
  std::remove(log.c_str());
}

}  // namespace
}  // namespace kelvane::test
