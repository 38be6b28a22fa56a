// The ambrelo-host command line: bad input gives one line on stderr and a non-zero exit.
#include "support/Bundles.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
using Result = ambrelo::test::ToolResult;
const auto runHost = ambrelo::test::runHostTool;
} // namespace

TEST (HostTool, BadInputFailsWithOneLine)
{
    const juce::String kick = ambrelo::test::kickBundle;
    // Each message is only a part of the expected line, so the tool may add details such as the
    // path around it.
    struct { juce::StringArray args; const char* message; } cases[] = {
        { { "run", "/no/such.vst3" }, "no such bundle" },
        { { "run", "/tmp" }, "no VST3 plug-in found" },
        { { "info", "/tmp/not-a-bundle.vst3" }, "no plug-in library" },
        { { "run", kick, "--set", "noSuchParam=1" }, "unknown parameter: noSuchParam" },
        { { "run", kick, "--set", "output=loud" }, "malformed value for output" },
        { { "run", kick, "--rate", "48k" }, "malformed sample rate" },
        { { "run", kick, "--block", "0" }, "malformed block size" },
        { { "run", kick, "--block", "9:3" }, "malformed block size" },
        { { "run", kick, "--signal", "sine:abc" }, "malformed number in signal" },
        { { "run", kick, "--signal", "square" }, "unknown signal" },
        { { "run", kick, "--input", "/no/such.wav" }, "no such file" },
        { { "run", kick, "--channels", "2:1" }, "refuses 2 in, 1 out" },
        { { "run", kick, "--length" }, "missing value after --length" },
        { { "run", kick, "--frobnicate" }, "unknown option --frobnicate" },
        { { "dance", kick }, "unknown command dance" },
    };
    for (const auto& c : cases)
    {
        // Names the failing command line in the report, since all cases share the same checks.
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto r = runHost (c.args);
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        // Trimming drops the final line break, so a line break found after that means the tool
        // printed more than one line.
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << r.output;
    }
}

TEST (HostTool, RunsAudioAndRoundTripsAState)
{
    const juce::String kick = ambrelo::test::kickBundle;
    // This only picks an unused name; the directory itself is made by the next call.
    auto dir = juce::File::createTempFile ("ambrelo-host-test");
    ASSERT_TRUE (dir.createDirectory());
    const auto state = dir.getChildFile ("kick.state").getFullPathName();
    const auto wav = dir.getChildFile ("out.wav").getFullPathName();

    // Sets one parameter from the start and another at sample 4000, with block sizes given as a
    // range, and leaves behind the state file that the next run loads.
    auto r = runHost ({ "run", kick, "--signal", "noise:-12", "--length", "9000", "--block", "1:1000",
                        "--set", "output=-3", "--set-at", "4000:bypass=On", "--output", wav, "--save-state", state });
    // Fatal, because the later steps would have no state to load if this run failed.
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("samples: 9000")) << r.output;
    EXPECT_TRUE (r.output.contains ("nonfinite: 0")) << r.output;
    // 9000 samples in 2 channels of 4 bytes are 72000 bytes; the file must be larger still because
    // a WAV file also has a header.
    EXPECT_TRUE (juce::File (wav).getSize() > 9000 * 2 * 4);

    // Restores the saved state in a new run of the tool and feeds it NaN through one input and two
    // outputs. The output must still be finite.
    r = runHost ({ "run", kick, "--load-state", state, "--signal", "nan", "--channels", "1:2", "--length", "5000" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("nonfinite: 0")) << r.output;

    r = runHost ({ "info", kick });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // The same figure the bundle tests expect from the Kick at 48 kHz with blocks of 512.
    EXPECT_TRUE (r.output.contains ("latency: 1904")) << r.output;
    EXPECT_TRUE (r.output.contains ("\"Texas Place\"\t\"st\"\tdefault=-5.3")) << r.output;
    dir.deleteRecursively();
}
