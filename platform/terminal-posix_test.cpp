#include "platform/terminal-posix.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xlconv {
namespace {

// Standard input replaced by a pipe holding text and then closed; put back afterwards.
class PipedStdin {
 public:
  explicit PipedStdin(const std::string& text) : saved_(dup(STDIN_FILENO)) { feed(text); }
  ~PipedStdin() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    // Every writer has finished or now finds its reader gone.
    for (const pid_t writer : writers_) waitpid(writer, nullptr, 0);
  }
  PipedStdin(const PipedStdin&) = delete;
  PipedStdin& operator=(const PipedStdin&) = delete;

  /// Replaces standard input again, with a new pipe.
  void feed(const std::string& text) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Writes in a child, so that text longer than the pipe's buffer cannot block.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(ends[0]);
      std::size_t done = 0;
      while (done < text.size()) {
        const ssize_t wrote = write(ends[1], text.data() + done, text.size() - done);
        if (wrote <= 0) _exit(1);
        done += static_cast<std::size_t>(wrote);
      }
      _exit(0);
    }
    writers_.push_back(writer);
    close(ends[1]);
    ASSERT_GE(dup2(ends[0], STDIN_FILENO), 0);
    close(ends[0]);
  }

 private:
  int saved_;
  std::vector<pid_t> writers_;
};

TEST(PosixInputTest, ReadsLinesWithoutTheirEnds) {
  const std::string longLine(10000, 'x');
  PipedStdin stdin_("a\r\nb\n\nc\rd\n" + longLine + "\nlast");
  PosixInput input;
  std::string line;
  for (const std::string& expected : {std::string("a"), std::string("b"), std::string(), std::string("c\rd"),
                                      longLine, std::string("last")}) {
    ASSERT_TRUE(input.readLine(line));
    EXPECT_EQ(line, expected);
  }
  EXPECT_FALSE(input.readLine(line));
}

TEST(PosixInputTest, NeverReadsAgainOnceInputHasEnded) {
  PipedStdin stdin_("only\n");
  PosixInput input;
  std::string line;
  ASSERT_TRUE(input.readLine(line));
  EXPECT_FALSE(input.readLine(line));
  stdin_.feed("more\n");
  EXPECT_FALSE(input.readLine(line));
  EXPECT_FALSE(input.readKey());
}

TEST(PosixInputTest, KeyTakesALineWhenInputIsNoTerminal) {
  PipedStdin stdin_("any key\nnext\n");
  PosixInput input;
  std::string line;
  EXPECT_TRUE(input.readKey());
  ASSERT_TRUE(input.readLine(line));
  EXPECT_EQ(line, "next");
  EXPECT_FALSE(input.readKey());
}

}  // namespace
}  // namespace xlconv
