// ambrelo-screenshot: renders a plug-in's editor in one of its views to a PNG file, in process and
// without a window (the editor is painted straight into an image).
#include "AmbreloSnareProcessor.h"
#include "BottomProcessor.h"
#include "BusProcessor.h"
#include "HihatProcessor.h"
#include "OverheadProcessor.h"
#include "KickProcessor.h"
#include "TomProcessor.h"
#include "ui/EditorFrame.h"

#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace
{
const char* usage = R"(usage:
  ambrelo-screenshot --view normal|deep|easy --out FILE.png [options]
      --plugin P         kick, snare, snarebottom, hihat, tom, overhead, room (the Overhead in its
                         Room role) or drumbus (kick)
      --scale S          editor scale, 0.6 to 2.2 (1)
      --levels           feed the meters, the input status and the bar under the meter before rendering
      --hover ID         light the influence targets of the knob of parameter ID
      --crop X,Y,W,H     render only this part of the editor (editor pixels))";

// Exits with status 2 for bad input, while a failed write further down returns 1, so a calling
// script can tell the two apart.
[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "ambrelo-screenshot: " << message << "\n" << usage << std::endl;
    std::exit (2);
}
} // namespace

int main (int argc, char** argv)
{
    // Only the plug-in and the scale have usable defaults. The view and the output path start
    // empty and are refused below if they stay so.
    std::string plugin = "kick", view, out, hover, crop;
    double scale = 1.0;
    bool levels = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it: with "--scale
        // 1.5" the loop goes on after "1.5". The value is taken as it stands, even if it starts
        // with a dash.
        auto next = [&] () -> std::string {
            if (i + 1 >= argc)
                fail ("missing value after " + a);
            return argv[++i];
        };
        if (a == "--plugin") plugin = next();
        else if (a == "--view") view = next();
        else if (a == "--out") out = next();
        else if (a == "--scale") scale = std::atof (next().c_str());
        else if (a == "--levels") levels = true;
        else if (a == "--hover") hover = next();
        else if (a == "--crop") crop = next();
        else if (a == "--help" || a == "-h") { std::cout << usage << std::endl; return 0; }
        else fail ("unknown option " + a);
    }
    if (plugin != "kick" && plugin != "snare" && plugin != "snarebottom" && plugin != "hihat"
        && plugin != "tom" && plugin != "overhead" && plugin != "room" && plugin != "drumbus")
        fail ("--plugin must be kick, snare, snarebottom, hihat, tom, overhead, room or drumbus");
    if (view != "normal" && view != "deep" && view != "easy")
        fail ("--view must be normal, deep or easy");
    if (out.empty())
        fail ("no --out file given");
    // Written as a negated range so that NaN fails as well. Text that is not a number becomes 0 in
    // atof and is refused here too.
    if (! (scale >= 0.6 && scale <= 2.2))
        fail ("--scale must lie within 0.6 to 2.2");

    // Must be alive before a processor or editor is created and outlive them both. The option
    // checks come first, so a bad command line ends before JUCE starts.
    juce::ScopedJuceInitialiser_GUI juce;
    int result = 0;
    {
        // Declared before the editor, so the editor is destroyed first, while its processor still
        // exists.
        std::unique_ptr<ambrelo::FrameProcessor> owner;
        // Filled in by the branch that knows the concrete processor type, since owner keeps only
        // the base class. The raw pointers it captures stay valid because owner holds the object
        // until the block ends.
        std::function<void()> feedBar;
        if (plugin == "overhead" || plugin == "room")
        {
            auto p = std::make_unique<OverheadProcessor>();
            if (plugin == "room")
                p->apvts.getParameter ("role")->setValueNotifyingHost (1.0f);
            // The sign of a meter value depends on the field: positive here, negative for the
            // gates and the limiter below. Keep each one's sign when changing the amounts.
            feedBar = [raw = p.get()] { raw->kansas.grMeterDb = 4.0f; raw->snareDuck.grMeterDb = 6.0f; raw->snareAlive = true; };
            owner = std::move (p);
        }
        else if (plugin == "drumbus")
        {
            auto p = std::make_unique<BusProcessor>();
            feedBar = [raw = p.get()] { raw->squash.grMeterDb = 6.0f; };
            owner = std::move (p);
        }
        else if (plugin == "snare")
        {
            auto p = std::make_unique<AmbreloSnareProcessor>();
            feedBar = [raw = p.get()] { raw->limiter.grMeterDb = -3.0f; };
            owner = std::move (p);
        }
        else if (plugin == "tom")
        {
            auto p = std::make_unique<TomProcessor>();
            feedBar = [raw = p.get()] { raw->gate.grMeterDb = -12.0f; };
            owner = std::move (p);
        }
        else if (plugin == "snarebottom")
        {
            auto p = std::make_unique<BottomProcessor>();
            feedBar = [raw = p.get()] { raw->gate.grMeterDb = -12.0f; };
            owner = std::move (p);
        }
        else if (plugin == "hihat")
        {
            auto p = std::make_unique<HihatProcessor>();
            feedBar = [raw = p.get()]
            {
                raw->glue.grMeterDb = 6.0f;
                raw->snareDuck.grMeterDb = 4.0f;
                raw->snareStreamOk = true;
            };
            owner = std::move (p);
        }
        else
        {
            // The name was checked above, so only "kick" gets here.
            auto p = std::make_unique<KickProcessor>();
            feedBar = [raw = p.get()] { raw->gate.grMeterDb = -12.0f; };
            owner = std::move (p);
        }
        auto& processor = *owner;
        // Set before createEditor(), so the state already holds the view and scale when the editor
        // is built. Normal and deep both store 0; deep is switched on afterwards, on the editor
        // itself.
        processor.apvts.state.setProperty ("uiNakyma", view == "easy" ? 1 : 0, nullptr);
        processor.apvts.state.setProperty ("uiSkaala", scale, nullptr);
        // The caller owns what createEditor() returns. An editor of another type makes the cast
        // yield null, which ends the run below.
        std::unique_ptr<ambrelo::EditorFrame> editor (dynamic_cast<ambrelo::EditorFrame*> (processor.createEditor()));
        if (editor == nullptr)
            fail ("the plug-in made no editor of the shared frame");
        if (view == "deep")
        {
            // The button is set silently and the view is then changed by an explicit call, so the
            // switch does not hang on a click notification.
            editor->getDeepButton().setToggleState (true, juce::dontSendNotification);
            editor->setView (false);
        }
        if (levels)
        {
            processor.outMeter[0] = 0.7f;
            processor.outMeter[1] = 0.5f;
            processor.inputPeak = 0.4f;
            feedBar();
            // No message loop runs here, so timers never fire by themselves. The callbacks are
            // called by hand, after the values they are to show have been stored.
            editor->getMeter().timerCallback();
            editor->timerCallback();
        }
        if (! hover.empty())
        {
            // Calls the knob's own influence callback in place of a mouse. An ID that matches no
            // knob lights nothing and is not reported as an error.
            for (int row = 1; row <= 3; ++row)
                for (const auto& m : editor->getRow (row))
                    for (const auto& k : m->getKnobs())
                        if (k->getParamID() == juce::String (hover) && k->onInfluence)
                            k->onInfluence (k->getParamID(), true);
        }
        if (auto* n = editor->getNakyma())
            n->tick();

        auto area = editor->getLocalBounds();
        if (! crop.empty())
        {
            const auto v = juce::StringArray::fromTokens (juce::String (crop), ",", {});
            if (v.size() != 4)
                fail ("--crop needs X,Y,W,H");
            // Clips the crop to the editor: in one 1000 pixels wide, a crop from X 900 with width
            // 200 comes out 100 wide.
            area = area.getIntersection ({ v[0].getIntValue(), v[1].getIntValue(), v[2].getIntValue(), v[3].getIntValue() });
        }
        // The snapshot factor stays at 1, so the image has exactly the size of the area; --scale
        // acts through the editor's state instead.
        const auto image = editor->createComponentSnapshot (area, true, 1.0f);
        juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (out);
        // FileOutputStream appends to an existing file, so without this a new PNG would land
        // behind the old one's data.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        {
            std::cerr << "ambrelo-screenshot: cannot write " << out << std::endl;
            result = 1;
        }
        else
        {
            std::cout << out << ": " << image.getWidth() << " x " << image.getHeight() << std::endl;
        }
    }
    // Runs after the block has destroyed the editor and processor, so nothing of theirs still uses
    // the shared objects deleted here.
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
