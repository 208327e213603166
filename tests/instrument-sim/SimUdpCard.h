#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The simulated instrument's storage card: named files, some held as bytes,
// the large ones (frames) made on demand from their name so a card of any
// size costs no memory. "tree.txt" lists the card in the instrument's grammar
// (first/second/sequence/file, LF line ends), rebuilt by UpdateTree().
class SimUdpCard {
public:
    static constexpr int64_t RawFrameSize = 5066000;     // rows of 2464 bytes + 16 bytes
    static constexpr int64_t RawFrameSizeWide = 5126160; // 2067 rows of 2480 bytes
    static constexpr int FrameRows = 2056;
    static constexpr int FrameColumns = 2464;
    static const char* const TreeName; // "tree.txt"

    // A card with two sequences (vignettes and frames of both sizes) and an
    // AUTOCHECK folder, its listing up to date.
    SimUdpCard();

    void Clear();
    void AddFile(const std::string& path, const std::string& bytes);
    // A file of `size` bytes whose content Generate() gives.
    void AddGeneratedFile(const std::string& path, int64_t size);
    // A sequence below folder ("first/second"): its data file, its synthetic
    // file, `vignettes` small ".vig" files and one ".raw" frame per size given.
    void AddSequence(const std::string& folder, const std::string& name, int vignettes, const std::vector<int64_t>& rawSizes);
    void Remove(const std::string& path);
    // What "$PU:treeupdate;" does: "tree.txt" lists every other file.
    void UpdateTree();

    bool Has(const std::string& path) const;
    int64_t Size(const std::string& path) const; // -1 when absent
    // Copies length bytes from offset; false when the file is absent or too short.
    bool Read(const std::string& path, int64_t offset, int64_t length, char* out) const;
    std::string Contents(const std::string& path) const;
    std::vector<std::string> Paths() const;

    // The bytes of a generated file, the same for the same name and offset.
    static void Generate(const std::string& name, int64_t offset, int64_t length, char* out);
    static std::string Generate(const std::string& name, int64_t length);

private:
    struct Entry {
        int64_t size = 0;
        bool generated = false;
        std::string bytes;
    };
    mutable std::mutex mutex;
    std::vector<std::string> order;
    std::map<std::string, Entry> files;
};
