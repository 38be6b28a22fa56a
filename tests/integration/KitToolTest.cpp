// ambrelo-host kit and multitrack on the command line: the report a user reads, the files it
// writes, and bad input as one line on stderr with a non-zero exit.
#include "support/Bundles.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
using Result = ambrelo::test::ToolResult;
// All three tests run the tool through this: a list of arguments goes in, an exit code and the
// printed text come back.
const auto runHost = ambrelo::test::runHostTool;
} // namespace

TEST (KitTool, InstancesOfOneBundleOnTheirOwnTracksAndABusOfThemAreReportedAndWritten)
{
    // Used for its unique name only: the tool is handed the path as its output directory and fills
    // it, so the test clears it away recursively at the end.
    const juce::TemporaryFile dir;
    const juce::String kick = ambrelo::test::kickBundle;
    // Three instances share one bundle and are told apart only by the name before "=", which the
    // other options then refer to. The report goes inside the output directory, the truth file
    // beside it under the same name plus ".truth".
    const auto r = runHost ({ "kit", "--instance", "a=" + kick, "--track", "a=kit:kick", "--instance", "b=" + kick, "--track",
                              "b=sine:80:-12", "--channels", "b=1:2", "--set", "b:output=-6",
                              "--instance", "group=" + kick, "--bus", "group=a+b", "--seconds", "1", "--pace", "0",
                              "--output-dir", dir.getFile().getFullPathName(), "--truth", dir.getFile().getFullPathName() + ".truth",
                              "--report", dir.getFile().getFullPathName() + "/report" });
    // Stops here on failure, since the checks below read files that only a successful run leaves
    // behind.
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // One second at 48000 Hz is 93.75 blocks of 512 samples, so the last, partly needed block
    // makes it 94. Another length, rate or block size changes that line.
    for (const char* line : { "kit: 3 instances, 48000 Hz, 512-sample blocks, 1 s, each on its own thread", "instance a:", "instance b:",
                              "a nonfinite: 0", "b nonfinite: 0", "a blocks: 94 played, 0 missed", "a cpu:", "kit cpu:", "bus: shared block" })
        EXPECT_TRUE (r.output.contains (line)) << line << "\n" << r.output;
    EXPECT_TRUE (dir.getFile().getChildFile ("a.wav").existsAsFile());
    // The bus has no track of its own: what it plays it heard from a and b.
    EXPECT_TRUE (r.output.contains ("group bus of: a b")) << r.output;
    // A peak of -inf would mean silence: the line above proves the routing, this one that sound
    // came through it.
    EXPECT_FALSE (r.output.contains ("group channel 0: peak -inf")) << r.output;
    EXPECT_TRUE (dir.getFile().getChildFile ("b.wav").existsAsFile());
    // The page and its plot, a picture of the stated size.
    const auto page = dir.getFile().getChildFile ("report/report.md").loadFileAsString();
    EXPECT_TRUE (page.contains ("| a | not locked |")) << page;
    EXPECT_TRUE (page.contains ("| group | bus of a b |")) << page;
    EXPECT_TRUE (page.contains ("![lag](lag.png)"));
    // A missing or unreadable picture gives a null image of width and height 0, so the size checks
    // fail without a crash.
    const auto plot = juce::ImageFileFormat::loadFrom (dir.getFile().getChildFile ("report/lag.png"));
    EXPECT_EQ (plot.getWidth(), 900);
    EXPECT_EQ (plot.getHeight(), 420);
    const auto truth = juce::File (dir.getFile().getFullPathName() + ".truth");
    EXPECT_TRUE (truth.loadFileAsString().contains ("sync kick 50 400"));
    // The truth file lies outside the directory, so the recursive delete below does not reach it.
    truth.deleteFile();
    dir.getFile().deleteRecursively();
}

TEST (KitTool, TheMultitrackIsWrittenWithItsTruthBesideTheTracks)
{
    const juce::TemporaryFile dir;
    // The seed given here must come back in the truth file, checked below as "seed 3".
    const auto r = runHost ({ "multitrack", "--out", dir.getFile().getFullPathName(), "--seconds", "1", "--seed", "3" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    for (const char* name : { "kick", "snareTop", "snareBottom", "tom1", "tom2", "hihat", "overhead", "room" })
        EXPECT_TRUE (dir.getFile().getChildFile (juce::String (name) + ".wav").existsAsFile()) << name;
    const auto truth = dir.getFile().getChildFile ("truth.txt").loadFileAsString();
    EXPECT_TRUE (truth.contains ("seed 3"));
    EXPECT_TRUE (truth.contains ("path snare snareBottom"));
    dir.getFile().deleteRecursively();
}

TEST (KitTool, BadInputFailsWithOneLine)
{
    const juce::String kick = ambrelo::test::kickBundle;
    // Each case pairs a command line with a fragment of the message it must print. Where an
    // instance is needed but is not the point, it uses the real bundle, so that only the intended
    // mistake can stop the run. With a track but no instance, the unknown name is reported, not
    // the lack of instances.
    struct { juce::StringArray args; const char* message; } cases[] = {
        { { "kit" }, "no --instance given" },
        { { "kit", "--instance", "a" }, "expected NAME=BUNDLE" },
        { { "kit", "--instance", "a=" + kick, "--instance", "a=" + kick }, "two instances named 'a'" },
        { { "kit", "--track", "a=kit:kick" }, "no instance named 'a'" },
        { { "kit", "--instance", "a=" + kick, "--track", "a=kit:cowbell" }, "no track 'cowbell'" },
        { { "kit", "--instance", "a=" + kick, "--set", "a:noSuchParam=1" }, "unknown parameter noSuchParam" },
        { { "kit", "--instance", "a=/no/such.vst3" }, "no such bundle" },
        { { "kit", "--instance", "a=" + kick, "--block", "0" }, "malformed block size" },
        { { "kit", "--instance", "a=" + kick, "--rate-change", "1:8000" }, "the new rate must be" },
        { { "kit", "--instance", "a=" + kick, "--frobnicate" }, "unknown kit option --frobnicate" },
        { { "kit", "--instance", "a=" + kick, "--bus", "a=a" }, "the bus 'a' cannot hear itself" },
        { { "kit", "--instance", "a=" + kick, "--instance", "b=" + kick, "--bus", "a=b+" }, "malformed bus list" },
        { { "kit", "--instance", "a=" + kick, "--bus", "a=c" }, "no instance named 'c'" },
        { { "kit", "--instance", "a=" + kick, "--instance", "b=" + kick, "--instance", "c=" + kick, "--bus", "a=b", "--bus", "c=a" },
          "the bus 'c' cannot hear the bus 'a'" },
        { { "kit", "--instance", "a=" + kick, "--instance", "b=" + kick, "--track", "a=kit:kick", "--bus", "a=b" }, "'a' is a bus: it takes no --track" },
        { { "multitrack" }, "no --out DIR given" },
    };
    for (const auto& c : cases)
    {
        // The cases share the same checks, so the command line is added to a failure to show which
        // one broke.
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto r = runHost (c.args);
        // Exactly 2, so a run that ends with some other non-zero code does not pass as a rejected
        // command line.
        EXPECT_EQ (r.exitCode, 2);
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
    }
}
