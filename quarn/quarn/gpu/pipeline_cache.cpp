/*
 * Loads a device's Vulkan pipeline cache from a file and writes it back when the driver's data has
 * changed. On opening, the file is read whole, checked by cache_data_in, and handed to the driver;
 * any failure on that path ends in an empty cache instead of an error. Saving goes the other way:
 * the driver's data is hashed, compared with the hash of the last data loaded or saved, wrapped by
 * cache_file_bytes and swapped into place. The path that programs set is process-wide and guarded
 * by its own mutex, apart from the one each cache uses while saving.
 */
#include "quarn/quarn/gpu/pipeline_cache.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/hash.hpp"
#include "base/replace_file.hpp"

namespace quarn::gpu {

namespace {

constexpr char MAGIC[8] = {'Q', 'P', 'C', 'A', 'C', 'H', 'E', '1'};
// Comes to 24 bytes, the offset at which the driver's data starts.
constexpr std::size_t OUR_HEADER = sizeof MAGIC + 8 + 8; // magic, length, hash
// The driver's header: size, version, vendor, device, cache UUID.
constexpr std::size_t DRIVER_HEADER = 16 + VK_UUID_SIZE;
// Larger files are not read: no driver's cache of our few pipelines comes near it.
constexpr std::uintmax_t MOST = 64u << 20;

std::uint64_t hash_of(std::span<const std::byte> data) {
    return base::fnv1a64(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Reads the least significant byte first whatever the machine's byte order, by starting from the
// last byte: 02 01 followed by six zeros gives 0x0102. It must stay the mirror of append_u64.
std::uint64_t read_u64(const std::byte* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | std::to_integer<std::uint64_t>(p[i]);
    return v;
}

// Used on the driver's header, whose fields Vulkan defines as least significant byte first.
std::uint32_t read_u32(const std::byte* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::to_integer<std::uint32_t>(p[i]);
    return v;
}

void append_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A missing file, an unreadable one and one above the limit all give nothing, which the caller
// treats as having no cache.
std::optional<std::vector<std::byte>> read_whole(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > MOST)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::byte> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Fewer bytes than the size promised, for instance because the file shrank in between, count
    // as a failed read.
    if (static_cast<std::size_t>(in.gcount()) != bytes.size())
        return std::nullopt;
    return bytes;
}

// A static inside a function is built at first use, so a path can be set even while other globals
// are still being initialised.
std::mutex& file_mutex() {
    static std::mutex m;
    return m;
}

std::optional<std::filesystem::path>& file_slot() {
    static std::optional<std::filesystem::path> file;
    return file;
}

} // namespace

CacheIdentity CacheIdentity::of(VkPhysicalDevice physical) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(physical, &props);
    CacheIdentity id;
    id.vendor = props.vendorID;
    id.device = props.deviceID;
    std::memcpy(id.uuid.data(), props.pipelineCacheUUID, VK_UUID_SIZE);
    return id;
}

std::optional<std::span<const std::byte>> cache_data_in(std::span<const std::byte> file,
                                                        const CacheIdentity& identity) {
    // The size test must come first: the comparison and the two reads below touch the first 24
    // bytes.
    if (file.size() < OUR_HEADER || std::memcmp(file.data(), MAGIC, sizeof MAGIC) != 0)
        return std::nullopt;
    const std::uint64_t length = read_u64(file.data() + sizeof MAGIC);
    const std::uint64_t hash = read_u64(file.data() + sizeof MAGIC + 8);
    const auto data = file.subspan(OUR_HEADER);
    // The length must match exactly, so extra bytes at the end are refused as well as missing
    // ones.
    if (length != data.size() || hash != hash_of(data))
        return std::nullopt;
    if (data.size() < DRIVER_HEADER)
        return std::nullopt;
    const std::uint32_t header_size = read_u32(data.data());
    const std::uint32_t version = read_u32(data.data() + 4);
    // The driver's stated header size may exceed the fields known here, but not the data itself.
    if (header_size < DRIVER_HEADER || header_size > data.size() ||
        version != VK_PIPELINE_CACHE_HEADER_VERSION_ONE)
        return std::nullopt;
    if (read_u32(data.data() + 8) != identity.vendor || read_u32(data.data() + 12) != identity.device ||
        std::memcmp(data.data() + 16, identity.uuid.data(), VK_UUID_SIZE) != 0)
        return std::nullopt;
    // This is a view into the caller's bytes, which have to outlive it.
    return data;
}

std::string cache_file_bytes(std::span<const std::byte> data) {
    std::string out(MAGIC, sizeof MAGIC);
    append_u64(out, data.size());
    append_u64(out, hash_of(data));
    out.append(reinterpret_cast<const char*>(data.data()), data.size());
    return out;
}

void set_pipeline_cache_file(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(file_mutex());
    file_slot() = std::move(file);
}

std::optional<std::filesystem::path> pipeline_cache_file() {
    std::lock_guard lock(file_mutex());
    return file_slot();
}

std::optional<std::filesystem::path> default_pipeline_cache_file(std::string_view app_id) {
    std::filesystem::path base;
    // The XDG base directory rules ignore a relative XDG_CACHE_HOME.
    if (const char* dir = std::getenv("XDG_CACHE_HOME"); dir && dir[0] == '/')
        base = dir;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::filesystem::path(home) / ".cache";
    else
        return std::nullopt;
    return base / std::string(app_id) / "pipelines";
}

PipelineCache::PipelineCache(VkDevice device, VkPhysicalDevice physical,
                             std::optional<std::filesystem::path> file)
    : device_(device), file_(std::move(file)) {
    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    std::optional<std::vector<std::byte>> bytes;
    if (file_)
        bytes = read_whole(*file_);
    if (bytes) {
        // The bytes stay alive until the constructor returns, long enough for the driver to take
        // its copy during creation.
        if (auto data = cache_data_in(*bytes, CacheIdentity::of(physical))) {
            info.initialDataSize = data->size();
            info.pInitialData = data->data();
            if (vkCreatePipelineCache(device_, &info, nullptr, &cache_) == VK_SUCCESS) {
                loaded_ = true;
                // Remembering the loaded data's hash lets a run that compiles nothing new skip the
                // write.
                saved_hash_ = hash_of(*data);
                return;
            }
            cache_ = VK_NULL_HANDLE;
        }
    }
    // No file, or one this device can't take: an empty cache, written over at the next save.
    info.initialDataSize = 0;
    info.pInitialData = nullptr;
    if (vkCreatePipelineCache(device_, &info, nullptr, &cache_) != VK_SUCCESS)
        cache_ = VK_NULL_HANDLE; // pipelines are then built without one
}

// The device must still be alive here, so the cache has to be destroyed before it.
PipelineCache::~PipelineCache() {
    if (cache_)
        vkDestroyPipelineCache(device_, cache_, nullptr);
}

// The lock keeps two threads from writing the file or changing saved_hash_ at once.
bool PipelineCache::save() {
    std::lock_guard lock(mutex_);
    if (!cache_ || !file_)
        return false;
    std::size_t size = 0;
    if (vkGetPipelineCacheData(device_, cache_, &size, nullptr) != VK_SUCCESS || size == 0)
        return false;
    std::vector<std::byte> data(size);
    // Data that grew since the size was asked makes this return VK_INCOMPLETE, which also gives
    // up; a later save can try again.
    if (vkGetPipelineCacheData(device_, cache_, &size, data.data()) != VK_SUCCESS)
        return false;
    // The driver may have written less than it first announced, and the size now holds the real
    // length.
    data.resize(size);
    const std::uint64_t hash = hash_of(data);
    if (hash == saved_hash_)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(file_->parent_path(), ec);
    if (ec || base::replace_file(*file_, cache_file_bytes(data)) != 0)
        return false;
    // Updated after the file is replaced, so a failed write leaves the old hash and the next save
    // tries again.
    saved_hash_ = hash;
    return true;
}

} // namespace quarn::gpu
