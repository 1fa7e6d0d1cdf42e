#pragma once

class QImage;

// Places pictures on the system clipboard. The program uses the Qt one; unit tests install a
// recording one.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Replaces the clipboard's contents with image, offered as a picture (on X11 as image/png
    // among other image types). image must not be null.
    virtual void setImage(const QImage& image) = 0;
};

// The system clipboard through QClipboard.
class QtClipboard final : public Clipboard {
public:
    void setImage(const QImage& image) override;
};

// The clipboard in use: the Qt one unless another was installed.
Clipboard& CurrentClipboard();

// Installs clipboard for every copy from now on; nullptr restores the Qt one. The caller keeps
// ownership and must keep it alive while installed.
void InstallClipboard(Clipboard* clipboard);
