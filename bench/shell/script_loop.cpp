// Whether the passes of a script's loop all cost the same, and leave nothing behind.
#include "bench/report.h"
#include "tests/support/shell/running_shell.h"

using namespace lumvo;

// Runs one script in a hosted shell with 1,000 and then 10,000 passes, and reports how the time
// and the pool buffers in use grow.
int main() {
  tests::RunningShell shell(
      tests::Files{{"loop.nsh",
                    "@echo -off\nfor %n run (1 %1)\nset -v last %n\nif %last% == 0 then\necho never\n"
                    "endif\ngetmtc > nul\nendfor\n"}},
      u"-nonest");
  const auto seconds_for = [&shell](const std::string& passes) {
    const double seconds = bench::MedianOf([&] {
      return bench::SecondsOf(
          [&] { Ignore(shell.Protocol().Execute(nullptr, tests::Ucs2("loop " + passes).c_str(), nullptr, nullptr)); });
    });
    // The script stores each pass's number in last, so after 1,000 passes it must read 1000; a
    // loop that stopped early aborts here.
    if (shell.Variable("last") != passes) std::abort();
    return seconds;
  };
  const double thousand = seconds_for("1000");
  // Counted before the long run, as the baseline for the second report.
  const size_t pool = shell.PoolInUse();
  bench::Report("shell: a script loop of 10,000 passes against one of 1,000", seconds_for("10000") / thousand, 12);
  bench::Report("shell: pool buffers in use after it, against after the short one",
                static_cast<double>(shell.PoolInUse()) / static_cast<double>(pool), 1);
}
