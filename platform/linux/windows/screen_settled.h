// Work for the UI thread that must not hold back a window on its way to the screen (the
// start-up box): it runs once no window is shown but not yet exposed, waiting at most a
// second for that.
#pragma once

#include <functional>

class QObject;
class QWidget;

namespace talmeric {

// Runs work from the event loop once the screen has settled; not when context is
// destroyed first. Windows that are own_window or inside it are not waited for.
void when_screen_settled(QObject* context, std::function<void()> work,
                         const QWidget* own_window = nullptr);

}  // namespace talmeric
