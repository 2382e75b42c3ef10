// orvion-render given a name that is no regular file: refused at once with its reason (a FIFO
// without a writer is not waited on), exit status 1.
#include <gtest/gtest.h>

#include "frame/support/file_kinds.h"
#include "midi/support/render_tool.h"
#include "midi/support/test_files.h"

namespace {

using rendertool::kSoundFont;
using rendertool::Render;
using rendertool::ToolRun;

TEST(OrvionRenderFiles, NamesThatAreNoRegularFileAreRefusedWithTheirReason) {
  testfiles::TempDir dir;
  for (const filekinds::FileKind& kind : filekinds::RefusedKinds()) {
    if (kind.failing_call) continue;  // the tool reads through the real file service
    SCOPED_TRACE(kind.name);
    const std::string path = dir / (std::string("song-") + kind.name + ".mid");
    ASSERT_TRUE(kind.make(path));
    const ToolRun run = Render(dir, {kSoundFont, "--wav=" + (dir / "out.wav"), path});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("orvion-render: " + path + ": " + kind.reason), std::string::npos)
        << run.err;
  }
}

}  // namespace
