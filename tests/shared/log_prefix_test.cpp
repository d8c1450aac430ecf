// SPDX-License-Identifier: LGPL-2.1-or-later
// The service's log lines carry their priority prefix only when standard
// error is the journal's stream, which JOURNAL_STREAM names.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"
#include "support/journal_stream.h"

namespace {

// Standard error into a memfd for the case, and JOURNAL_STREAM as the case
// sets it; both as they were afterwards.
class LogPrefix : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = ::memfd_create("stderr", MFD_CLOEXEC);
        ASSERT_GE(saved_, 0);
        ASSERT_GE(file_, 0);
        ASSERT_EQ(::dup2(file_, 2), 2);
        ::unsetenv("JOURNAL_STREAM");
    }
    void TearDown() override
    {
        ::dup2(saved_, 2);
        ::close(saved_);
        ::close(file_);
        ::unsetenv("JOURNAL_STREAM");
    }
    std::string written() const
    {
        std::string text(256, '\0');
        ssize_t n = ::pread(file_, text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return text;
    }

private:
    int saved_ = -1;
    int file_ = -1;
};

TEST_F(LogPrefix, OnlyForTheJournalsStream)
{
    struct stat st;
    ASSERT_EQ(::fstat(2, &st), 0);
    const std::string own = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
    const std::string longer = own + ":1";
    struct row {
        const char *what;
        const char *stream; // nullptr: unset; "": the stream of standard error
        const char *line;
    };
    const row rows[] = {
        {"not under systemd", nullptr, "kestrovald: started 1\n"},
        {"the journal is standard error", "", "<3>kestrovald: started 1\n"},
        {"the journal is another file (a redirection)", other.c_str(), "kestrovald: started 1\n"},
        {"a stream of no form", "journal", "kestrovald: started 1\n"},
        {"more after the inode", longer.c_str(), "kestrovald: started 1\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(::ftruncate(2, 0), 0);
        ASSERT_EQ(::lseek(2, 0, SEEK_SET), 0);
        if (r.stream == nullptr)
            ::unsetenv("JOURNAL_STREAM");
        else if (*r.stream == '\0')
            ASSERT_TRUE(sandbox::name_journal_stream(2));
        else
            ::setenv("JOURNAL_STREAM", r.stream, 1);
        kestrovald::log_find_journal();
        kestrovald::log_line(SD_ERR, "started %d", 1);
        EXPECT_EQ(written(), r.line);
    }
}

} // namespace
