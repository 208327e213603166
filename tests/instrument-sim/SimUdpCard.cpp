/*
 * Keeps an in-memory card of files, each either stored bytes or a size whose bytes are computed on
 * each read from its path and offset, with insertion order kept apart for the listing. Every
 * member takes one mutex; Contents and UpdateTree combine separately locked calls. The constructor
 * lays out a default card of two sequences and a self-check file.
 */
#include "SimUdpCard.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

const char* const SimUdpCard::TreeName = "tree.txt";

namespace {
uint64_t nameSeed(const std::string& name)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t mix(uint64_t x) // splitmix64
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

std::string dataFile(const std::string& name, int images)
{
    std::string text = "HW_CONF,SIM001,1,ACQ_CTD,0,LSIM01,1,0,0,PS01,0,0,0,0,192.168.0.128,10,0,100,12,2300,1.136,0.073,0,0,0,0\n"
                       "ACQ_CONF,ACQ_CTD,0,1.000,1,1,0,0,0,2,1,1,2,1,1,5,1,ops@example.org,0,0,0,0\n";
    // At least three image lines even for fewer images; line i has seconds i % 60, suffix i,
    // pressure 1.5 + i and a first count of 5 + i, e.g. i = 2 gives 3.5 and 7.
    for (int i = 0; i < std::max(images, 3); ++i)
        text += fmt::format("20240101-1200{:02d}_{:03d},{:.1f},12.3,1:100,{},0.1,0.2;200,2,0.2,0.3;\n", i % 60, i, 1.5 + i, 5 + i);
    (void)name;
    return text;
}
}

SimUdpCard::SimUdpCard()
{
    AddSequence("ZEM6_SIM001/2024", "SEQ_20240101_120000", 3, { RawFrameSize, RawFrameSizeWide });
    AddSequence("ZEM6_SIM001/2024", "SEQ_20240102_080000", 12, {});
    AddFile("AUTOCHECK/check_data.txt", "autocheck passed\n");
    UpdateTree();
}

void SimUdpCard::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    files.clear();
    order.clear();
}

void SimUdpCard::AddFile(const std::string& path, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Re-adding a path replaces its contents but keeps its first place in the order.
    if (!files.count(path))
        order.push_back(path);
    Entry& e = files[path];
    e.size = int64_t(bytes.size());
    e.generated = false;
    e.bytes = bytes;
}

void SimUdpCard::AddGeneratedFile(const std::string& path, int64_t size)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!files.count(path))
        order.push_back(path);
    Entry& e = files[path];
    e.size = size;
    e.generated = true;
    e.bytes.clear();
}

void SimUdpCard::AddSequence(const std::string& folder, const std::string& name, int vignettes, const std::vector<int64_t>& rawSizes)
{
    const std::string base = folder + "/" + name + "/";
    // Frame keys follow the vignette keys, so with 3 vignettes and two frame sizes the frames get
    // keys 3 and 4; vignette i is 2000 + 37 i bytes.
    const int images = vignettes + int(rawSizes.size());
    AddFile(base + name + "_data.txt", dataFile(name, images));
    AddFile(base + name + "_synthetic.txt", "synthetic " + name + "\n");
    int key = 0;
    for (int i = 0; i < vignettes; ++i, ++key)
        AddGeneratedFile(base + fmt::format("images/20240101-1200{:02d}_{:03d}.vig", key % 60, key), 2000 + 37 * i);
    for (int64_t size : rawSizes) {
        AddGeneratedFile(base + fmt::format("images/20240101-1200{:02d}_{:03d}.raw", key % 60, key), size);
        ++key;
    }
}

void SimUdpCard::Remove(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex);
    files.erase(path);
    order.erase(std::remove(order.begin(), order.end(), path), order.end());
}

void SimUdpCard::UpdateTree()
{
    std::string listing;
    // The listing names every path but itself; on the first call AddFile appends the listing at
    // the end of the order.
    for (const std::string& p : Paths())
        if (p != TreeName)
            listing += p + "\n";
    AddFile(TreeName, listing);
}

bool SimUdpCard::Has(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return files.count(path) != 0;
}

int64_t SimUdpCard::Size(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto f = files.find(path);
    return f == files.end() ? -1 : f->second.size;
}

bool SimUdpCard::Read(const std::string& path, int64_t offset, int64_t length, char* out) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto f = files.find(path);
    // Fails without writing when the range leaves the file; a read may end exactly at the size.
    if (f == files.end() || offset < 0 || length < 0 || offset + length > f->second.size)
        return false;
    if (f->second.generated)
        Generate(path, offset, length, out);
    else
        std::memcpy(out, f->second.bytes.data() + offset, size_t(length));
    return true;
}

std::string SimUdpCard::Contents(const std::string& path) const
{
    // Size and Read lock separately; a missing path gives an empty text.
    const int64_t size = Size(path);
    if (size < 0)
        return std::string();
    std::string bytes(size_t(size), '\0');
    Read(path, 0, size, &bytes[0]);
    return bytes;
}

std::vector<std::string> SimUdpCard::Paths() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return order;
}

void SimUdpCard::Generate(const std::string& name, int64_t offset, int64_t length, char* out)
{
    // Byte p of a generated file is byte p % 8 of mix(seed + p / 8), so any range reads the same
    // bytes as that span of the whole file.
    const uint64_t seed = nameSeed(name);
    int64_t p = offset;
    const int64_t end = offset + length;
    while (p < end) {
        const uint64_t word = mix(seed + uint64_t(p >> 3));
        const int first = int(p & 7);
        const int n = int(std::min<int64_t>(8 - first, end - p));
        if (n == 8) { // little-endian: the word's bytes in order
            std::memcpy(out, &word, 8);
            out += 8;
            p += 8;
            continue;
        }
        // Partial words at either end of the range give single bytes by shift, low byte first,
        // e.g. p = 13 takes byte 5 of word 1.
        for (int k = 0; k < n; ++k)
            *out++ = char(word >> ((first + k) * 8));
        p += n;
    }
}

std::string SimUdpCard::Generate(const std::string& name, int64_t length)
{
    std::string bytes(size_t(length), '\0');
    Generate(name, 0, length, &bytes[0]);
    return bytes;
}
