// Diagnostic output of a thread that holds its lines: they wait until it
// lets go, and whatever any thread writes meanwhile comes after them, so
// the order of all output is the order of the calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sdk/output.h"
#include "support/output_capture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Runs `work` on a thread of its own and waits for it.
template <class Fn>
void OnOtherThread(Fn&& work) {
  std::thread(std::forward<Fn>(work)).join();
}

TEST(HeldOutput, LinesWaitUntilTheThreadLetsGo) {
  zelltest::OutputCapture out;
  sdk::HoldOutput();
  sdk::PrintLine("one");
  sdk::Print("two\n");
  EXPECT_THAT(out.StdoutLines(), IsEmpty());
  sdk::ReleaseOutput();
  EXPECT_THAT(out.StdoutLines(), ElementsAre("one", "two"));
  // Let go for good: the next line goes out at once.
  sdk::PrintLine("three");
  EXPECT_THAT(out.StdoutLines(), ElementsAre("one", "two", "three"));
}

TEST(HeldOutput, AnyOtherWriteComesAfterTheHeldLines) {
  struct Case {
    const char* name;
    void (*write)();
    std::vector<std::string> out, err;
  };
  const Case cases[] = {
      {"a line of another thread", [] { OnOtherThread([] { sdk::PrintLine("other"); }); }, {"held", "other"}, {}},
      {"a line on standard error", [] { sdk::PrintErrorLine("error"); }, {"held"}, {"error"}},
      {"a flush from another thread", [] { OnOtherThread([] { sdk::FlushOutput(); }); }, {"held"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zelltest::OutputCapture out;
    sdk::HoldOutput();
    sdk::PrintLine("held");
    c.write();
    EXPECT_EQ(out.StdoutLines(), c.out);
    EXPECT_EQ(out.StderrLines(), c.err);
    sdk::ReleaseOutput();
    EXPECT_EQ(out.StdoutLines(), c.out) << "a line went out twice";
  }
}

TEST(HeldOutput, AManyLinesBurstGoesOutBeforeTheEnd) {
  zelltest::OutputCapture out;
  sdk::HoldOutput();
  const std::string line(1000, 'x');
  for (int i = 0; i < 200; ++i) sdk::PrintLine(line);
  EXPECT_FALSE(out.StdoutLines().empty()) << "held without bound";
  sdk::ReleaseOutput();
  EXPECT_EQ(out.StdoutLines().size(), 200u);
}

}  // namespace
