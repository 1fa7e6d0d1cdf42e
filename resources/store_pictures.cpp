// Build tool: decodes the program's glyph and icon pictures and writes them out as C++ arrays of
// premultiplied ARGB32 pixels, the layout Qt draws from, with a table naming each by its resource
// path (see StoredPictures.h).
//
// Usage: glyphon_store_pictures OUTPUT.cpp NAME FILE [NAME FILE...]
// Exits 1 when a file cannot be read or the output cannot be written, 2 on a usage error.
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: glyphon_store_pictures OUTPUT.cpp NAME FILE [NAME FILE...]\n");
        return 2;
    }
    std::string data;
    std::string table;
    for (int i = 2; i < argc; i += 2) {
        const std::string name = argv[i];
        const QImage read(QString::fromLocal8Bit(argv[i + 1]));
        if (read.isNull()) {
            std::fprintf(stderr, "glyphon_store_pictures: cannot read %s\n", argv[i + 1]);
            return 1;
        }
        const QImage image = read.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const std::string array = "kPixels" + std::to_string(i / 2);
        data += "alignas(4) const std::uint32_t " + array + "[] = {";
        int words = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                char word[16];
                std::snprintf(word, sizeof word, "0x%08xu,", static_cast<unsigned>(row[x]));
                data += (words++ % 8 == 0) ? "\n    " : " ";
                data += word;
            }
        }
        data += "\n};\n\n";
        table += "    {u\"" + name + "\", " + std::to_string(image.width()) + ", " + std::to_string(image.height())
            + ", " + array + "},\n";
    }

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Written by glyphon_store_pictures from the program's pictures; do not edit.\n"
        << "#include \"StoredPictureTable.h\"\n\n#include <cstdint>\n\nnamespace {\n\n"
        << data << "}  // namespace\n\n"
        << "const StoredPictureEntry kStoredPictures[] = {\n" << table << "};\n\n"
        << "const std::size_t kStoredPictureCount = sizeof kStoredPictures / sizeof kStoredPictures[0];\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "glyphon_store_pictures: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
