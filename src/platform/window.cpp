#include "platform/window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/clock.h"
#include "platform/dropped_files.h"
#include "platform/icon.h"
#include "platform/version.h"
#include "build_version.h"
#include "scope/canvas.h"

namespace {

constexpr int MENU_HEIGHT = 25;

void post(void* platform, WindowMessage message)
{
    static_cast<WindowPlatform*>(platform)->queue.push_back(message);
}

void on_exit(Fl_Widget*, void* platform)
{
    post(platform, WindowMessage::EXIT);
}

void on_about(Fl_Widget*, void* platform)
{
    post(platform, WindowMessage::ABOUT);
}

// The window's own callback: the close box (FLTK also calls it for Escape,
// which does not close this window).
void on_close(Fl_Widget*, void* platform)
{
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
        return;
    post(platform, WindowMessage::CLOSE);
}

void on_ok(Fl_Widget* button, void*)
{
    button->window()->hide();
}

}  // namespace

// The client area: the canvas, one pixel to the right; column 0 shows the
// window's background. Recordings dropped on it join the queue.
class CanvasView : public Fl_Widget {
public:
    CanvasView(int x, int y, const std::vector<unsigned char>& frame, std::vector<std::string>& dropped)
        : Fl_Widget(x, y, CANVAS_WIDTH + 1, CANVAS_HEIGHT), frame_(frame), dropped_(dropped)
    {
    }

    int handle(int event) override
    {
        switch (event) {
        case FL_DND_ENTER:
        case FL_DND_DRAG:
        case FL_DND_LEAVE:
        case FL_DND_RELEASE:
            return 1;  // files may be dropped anywhere on the canvas
        case FL_PASTE:
            for (std::string& file : dropped_files(std::string_view(Fl::event_text(), Fl::event_length())))
                dropped_.push_back(std::move(file));
            return 1;
        default:
            return Fl_Widget::handle(event);
        }
    }

    void draw() override
    {
        fl_rectf(x(), y(), w(), h(), FL_WHITE);
        if (frame_.size() == static_cast<std::size_t>(CANVAS_WIDTH * CANVAS_HEIGHT * 3))
            fl_draw_image(frame_.data(), x() + 1, y(), CANVAS_WIDTH, CANVAS_HEIGHT, 3);
    }

private:
    const std::vector<unsigned char>& frame_;
    std::vector<std::string>& dropped_;
};

WindowPlatform::WindowPlatform()
{
    Fl::visual(FL_RGB);
    window = new Fl_Double_Window(130, 4, CANVAS_WIDTH + 1, MENU_HEIGHT + CANVAS_HEIGHT, "Morvane");
    window->xclass("MORVANE");
    menu = new Fl_Menu_Bar(0, 0, CANVAS_WIDTH + 1, MENU_HEIGHT);
    menu->add("&File/E&xit", 0, on_exit, this);
    menu->add("&Help/&About ...", 0, on_about, this);
    view = new CanvasView(0, MENU_HEIGHT, frame, dropped);
    window->end();
    window->callback(on_close, this);
    set_window_icons(window);
}

WindowPlatform::~WindowPlatform()
{
    delete window;
}

std::vector<std::string> WindowPlatform::choose_recordings()
{
    if (!recordings.empty())
        return recordings;
    // Several recordings may be chosen; they are decoded in turn.
    Fl_Native_File_Chooser chooser;
    chooser.type(Fl_Native_File_Chooser::BROWSE_MULTI_FILE);
    chooser.title("Open");
#ifdef _WIN32
    // Windows' dialog matches names whatever their case, and shows the
    // patterns beside the filter's name: each extension once.
    chooser.filter("Recordings\t*.{wav,flac,aif,aiff,aifc,ogg,oga,opus,mp3,w64,rf64,caf,au,raw}\n"
                   "Wave\t*.wav\nAll\t*.*");
#else
    chooser.filter("Recordings\t*.{wav,WAV,flac,FLAC,aif,AIF,aiff,AIFF,aifc,AIFC,ogg,OGG,oga,OGA,opus,OPUS,"
                   "mp3,MP3,w64,W64,rf64,RF64,caf,CAF,au,AU,raw,RAW}\n"
                   "Wave\t*.{WAV,wav}\nAll\t*");
#endif
    chooser.filter_value(0);
    // The dialog starts in the current folder, where the output folders go.
    std::error_code failed;
    const std::string here = std::filesystem::current_path(failed).string();
    if (!failed)
        chooser.directory(here.c_str());
    std::vector<std::string> chosen;
    if (chooser.show() != 0)
        return chosen;  // cancelled
    for (int i = 0; i < chooser.count(); ++i) {
        if (chooser.filename(i) && *chooser.filename(i))
            chosen.emplace_back(chooser.filename(i));
    }
    return chosen;
}

void WindowPlatform::message_box(std::string_view title, std::string_view text)
{
    const std::string message(text);
    std::fprintf(stderr, "%.*s %s\n", static_cast<int>(title.size()), title.data(), message.c_str());
    const std::string caption(title);
    fl_message_title(caption.c_str());
    fl_alert("%s", message.c_str());
}

void WindowPlatform::show_now(const Canvas& canvas)
{
    last_present = monotonic_seconds();
    if (!window)
        return;
    frame.resize(static_cast<std::size_t>(CANVAS_WIDTH) * CANVAS_HEIGHT * 3);
    unsigned char* out = frame.data();
    for (int row = 0; row < CANVAS_HEIGHT; ++row) {
        // Canvas rows are counted from the bottom; the window shows the top first.
        for (int x = 0; x < CANVAS_WIDTH; ++x) {
            const Colour c = canvas.pixels[pixel_index(canvas, x, CANVAS_HEIGHT - 1 - row)];
            *out++ = static_cast<unsigned char>(c & 0xFF);
            *out++ = static_cast<unsigned char>((c >> 8) & 0xFF);
            *out++ = static_cast<unsigned char>((c >> 16) & 0xFF);
        }
    }
    if (!window->shown())
        window->show();
    view->redraw();
    Fl::flush();
}

void WindowPlatform::present(const Canvas& canvas, Pace pace)
{
    if (pace == Pace::SCREEN && last_present >= 0 && monotonic_seconds() - last_present < present_interval)
        return;
    show_now(canvas);
}

bool WindowPlatform::pump_messages()
{
    // Let FLTK read what the window system sent; its handlers only queue.
    Fl::check();
    if (queue.empty())
        return false;
    const WindowMessage message = queue.front();
    queue.pop_front();
    switch (message) {
    case WindowMessage::ABOUT:
        if (window)
            run_about_box(window);
        return false;
    case WindowMessage::EXIT:
    case WindowMessage::CLOSE:
        // The window goes; the run ends when the quit message comes round.
        if (window) {
            window->hide();
            Fl::flush();
            delete window;
            window = nullptr;
            menu = nullptr;
            view = nullptr;
            queue.push_back(WindowMessage::QUIT);
        }
        return false;
    case WindowMessage::QUIT:
        return true;
    }
    return false;
}

void WindowPlatform::set_title(std::string_view title)
{
    if (window)
        window->copy_label(std::string(title).c_str());
}

void WindowPlatform::report_progress(const Progress&)
{
}

int WindowPlatform::quit_status() const
{
    return 0;
}

std::vector<std::string> WindowPlatform::take_dropped()
{
    std::vector<std::string> taken;
    taken.swap(dropped);
    return taken;
}

void run_about_box(Fl_Double_Window* owner)
{
    Fl_Double_Window dialog(345, 125, "About");
    dialog.set_modal();
    Fl_Box title(0, 16, 345, 20, VERSION_TEXT);
    title.align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
    Fl_Box credits(0, 36, 345, 20, "ZX Spectrum tape recordings to TAP files");
    credits.align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
    // The release installed, as --version gives it, and the licence.
    const std::string release = "Release " + release_text() + ", MIT licence";
    Fl_Box version(0, 56, 345, 20, release.c_str());
    version.align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
    Fl_Return_Button ok(140, 88, 65, 25, "OK");
    ok.callback(on_ok);
    dialog.end();
    dialog.position(owner->x() + 40, owner->y() + 40);
    dialog.show();
    // A modal loop of its own: decoding waits until OK, Enter, Escape or the
    // close box ends it.
    while (dialog.shown())
        Fl::wait();
}
