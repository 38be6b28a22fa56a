/*
 * Checks how the editor's stored scale and view are read back from the state tree, and when the
 * canvas calls its resize hook.
 */
#include "UiTestSupport.h"

#include "ui/EditorState.h"
#include "ui/Kangas.h"

namespace ambrelo::test
{
TEST (EditorState, ScaleIsClampedAndDefaultsToOne)
{
    juce::ValueTree state ("PARAMS");
    EXPECT_EQ (readEditorScale (state), 1.0f);
    // Values beyond the limits land on the nearer one: 3.0 reads 2.2 and 0.3 reads 0.6.
    const std::pair<double, float> cases[] = { { 3.0, 2.2f }, { 0.3, 0.6f }, { 1.5, 1.5f }, { 2.2, 2.2f } };
    for (auto [stored, shown] : cases)
    {
        state.setProperty ("uiSkaala", stored, nullptr);
        EXPECT_FLOAT_EQ (readEditorScale (state), shown) << stored;
    }
}

TEST (EditorState, SuperEasyOnlyWhenTheViewIsOne)
{
    juce::ValueTree state ("PARAMS");
    EXPECT_FALSE (readSuperEasyView (state));
    state.setProperty ("uiNakyma", 1, nullptr);
    EXPECT_TRUE (readSuperEasyView (state));
    state.setProperty ("uiNakyma", 0, nullptr);
    EXPECT_FALSE (readSuperEasyView (state));
    // Tells a comparison with 1 from a plain non-zero test, which would accept 2.
    state.setProperty ("uiNakyma", 2, nullptr);
    EXPECT_FALSE (readSuperEasyView (state));
}

using KangasTest = UiTest;

TEST_F (KangasTest, CallsItsHooksOnlyWhenSet)
{
    Kangas kangas;
    kangas.setBounds (0, 0, 10, 10); // no hooks: nothing to call
    int laidOut = 0;
    kangas.resizedHook = [&] { ++laidOut; };
    // The width must differ from the first call's, as JUCE reports no resize for unchanged bounds.
    kangas.setBounds (0, 0, 20, 10);
    EXPECT_EQ (laidOut, 1);
}
} // namespace ambrelo::test
