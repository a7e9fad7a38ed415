// The Windows test host's entry point.  A fault that ends the process (a stale
// pointer into a component array that the host has moved away from) is reported
// with the test that was running.
#include <cstdio>

#include "win_host.h"

namespace {

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "\nFATAL: exception 0x%08lX at %p during %s.%s\n",
                 static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                 info->ExceptionRecord->ExceptionAddress, test ? test->test_suite_name() : "(no test)",
                 test ? test->name() : "");
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
        info->ExceptionRecord->NumberParameters >= 2)
        std::fprintf(stderr, "FATAL: %s of address %p\n",
                     info->ExceptionRecord->ExceptionInformation[0] ? "write" : "read",
                     reinterpret_cast<void*>(info->ExceptionRecord->ExceptionInformation[1]));
    std::fflush(stderr);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(ReportCrash);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    wintest::RemoveScratchRoot();
    return result;
}
