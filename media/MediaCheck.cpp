#include "media/MediaCheck.h"

#include <atomic>
#include <thread>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <sndfile.h>

#include "core/posix/fileio.h"

namespace qm {
namespace {

std::string CodecName(GstCaps* caps)
{
    if (caps == nullptr)
        return {};
    gchar* d = gst_pb_utils_get_codec_description(caps);
    std::string out = d ? d : "";
    g_free(d);
    if (out.empty()) {
        gchar* s = gst_caps_to_string(caps);
        out = s ? s : "";
        g_free(s);
    }
    return out;
}

// The missing decoder, named: by the backend's description, or for a
// codec it does not know at all, by the code the file gives for it.
std::string DecoderName(GstCaps* caps, const char* description = nullptr)
{
    const GstStructure* s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    if (s && g_str_has_suffix(gst_structure_get_name(s), "-unknown")) {
        for (const char* field : {"fourcc", "codec_fourcc"}) {
            const GValue* v = gst_structure_get_value(s, field);
            if (v == nullptr || !(G_VALUE_HOLDS_UINT(v) || G_VALUE_HOLDS_INT(v)))
                continue;
            const guint32 f = G_VALUE_HOLDS_UINT(v) ? g_value_get_uint(v) : guint32(g_value_get_int(v));
            std::string code;
            for (int i = 0; i < 4; ++i)
                code += char((f >> (8 * i)) & 0xFF);
            return "a decoder for the codec '" + code + "'";
        }
    }
    if (description && *description)
        return description;
    return CodecName(caps) + " decoder";
}

// Whether the backend has a decoder for a stream of these caps: the probe
// itself stops at parsed streams and never asks for one.
bool HasDecoder(GstCaps* caps)
{
    if (caps == nullptr)
        return true;
    GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    GList* fit = gst_element_factory_list_filter(all, caps, GST_PAD_SINK, FALSE);
    const bool found = fit != nullptr;
    gst_plugin_feature_list_free(fit);
    gst_plugin_feature_list_free(all);
    return found;
}

// Raw streams need no decoder.
bool IsRaw(GstCaps* caps)
{
    if (caps == nullptr || gst_caps_is_empty(caps))
        return true;
    const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    return g_str_has_prefix(name, "video/x-raw") || g_str_has_prefix(name, "audio/x-raw");
}

MovieInfo Probe(GstDiscoverer* discoverer, const std::filesystem::path& file)
{
    MovieInfo m;
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(file.c_str(), &error);
    if (uri == nullptr) {
        m.detail = error ? error->message : "not a file name the backend takes";
        g_clear_error(&error);
        return m;
    }
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
    g_free(uri);
    // The backend's own words, where it has some.
    const std::string words = error ? error->message : "";
    g_clear_error(&error);
    if (info == nullptr) {
        m.detail = words.empty() ? "the media backend gave no answer" : words;
        return m;
    }
    const GstDiscovererResult result = gst_discoverer_info_get_result(info);
    if (GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info)) {
        if (GST_IS_DISCOVERER_CONTAINER_INFO(top)) {
            GstCaps* caps = gst_discoverer_stream_info_get_caps(top);
            m.container = CodecName(caps);
            if (caps)
                gst_caps_unref(caps);
        }
        gst_discoverer_stream_info_unref(top);
    }
    const GstClockTime duration = gst_discoverer_info_get_duration(info);
    if (GST_CLOCK_TIME_IS_VALID(duration))
        m.durationMs = std::int64_t(duration / GST_MSECOND);
    std::vector<std::string> missing;
    GList* videos = gst_discoverer_info_get_video_streams(info);
    for (GList* l = videos; l; l = l->next) {
        auto* v = GST_DISCOVERER_VIDEO_INFO(l->data);
        GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(v));
        if (m.video.empty()) {
            m.video = CodecName(caps);
            m.width = int(gst_discoverer_video_info_get_width(v));
            m.height = int(gst_discoverer_video_info_get_height(v));
        }
        if (!IsRaw(caps) && !HasDecoder(caps))
            missing.push_back(DecoderName(caps));
        if (caps)
            gst_caps_unref(caps);
    }
    gst_discoverer_stream_info_list_free(videos);
    GList* audios = gst_discoverer_info_get_audio_streams(info);
    for (GList* l = audios; l; l = l->next) {
        GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(l->data));
        if (m.audio.empty())
            m.audio = CodecName(caps);
        if (!IsRaw(caps) && !HasDecoder(caps))
            missing.push_back(DecoderName(caps));
        if (caps)
            gst_caps_unref(caps);
    }
    gst_discoverer_stream_info_list_free(audios);

    if (result == GST_DISCOVERER_MISSING_PLUGINS) {
        if (const gchar** details = gst_discoverer_info_get_missing_elements_installer_details(info)) {
            // "gstreamer|1.0|app|Cinepak decoder|decoder-video/x-cinepak": the fourth field names it.
            for (const gchar** d = details; *d; ++d) {
                gchar** fields = g_strsplit(*d, "|", 5);
                if (g_strv_length(fields) >= 5 && g_str_has_prefix(fields[4], "decoder-")) {
                    GstCaps* caps = gst_caps_from_string(fields[4] + 8);
                    missing.push_back(DecoderName(caps, fields[3]));
                    if (caps)
                        gst_caps_unref(caps);
                } else if (g_strv_length(fields) >= 4) {
                    missing.push_back(fields[3]);
                }
                g_strfreev(fields);
            }
        }
    }
    switch (result) {
    case GST_DISCOVERER_OK:
    case GST_DISCOVERER_MISSING_PLUGINS:
        if (!missing.empty()) {
            m.detail = "the media backend lacks";
            for (std::size_t i = 0; i < missing.size(); ++i)
                m.detail += (i ? ", " : " ") + missing[i];
        } else if (m.video.empty() && m.audio.empty()) {
            m.detail = "no picture or sound the media backend can find";
        } else {
            m.playable = true;
        }
        break;
    case GST_DISCOVERER_TIMEOUT: m.detail = "the media backend took too long to read it"; break;
    case GST_DISCOVERER_URI_INVALID:
    case GST_DISCOVERER_ERROR:
    case GST_DISCOVERER_BUSY:
        m.detail = "the media backend cannot read it" + (words.empty() ? std::string() : ": " + words);
        break;
    }
    gst_discoverer_info_unref(info);
    return m;
}

}  // namespace

std::optional<std::string> CMediaCheck::CheckSound(const std::filesystem::path& file)
{
    // The player's own opening and checks, then every sample read once.
    int fd = -1;
    if (const FileError e = OpenDiscFile(file, fd); e != FileError::None)
        return std::string(FileErrorReason(e));
    SF_INFO info{};
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (f == nullptr)
        return std::string(sf_error_number(sf_error(nullptr)));
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000 ||
        info.frames <= 0) {
        sf_close(f);
        return std::string("no samples, or a rate or channel count no sound has");
    }
    std::vector<short> buffer(std::size_t(4096) * std::size_t(info.channels));
    while (sf_readf_short(f, buffer.data(), 4096) > 0) {
    }
    std::optional<std::string> problem;
    if (const int err = sf_error(f); err != SF_ERR_NO_ERROR)
        problem = std::string(sf_error_number(err));
    sf_close(f);
    return problem;
}

std::vector<MovieInfo> CMediaCheck::ProbeMovies(const std::vector<std::filesystem::path>& files)
{
    std::vector<MovieInfo> out(files.size());
    if (files.empty())
        return out;
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        for (MovieInfo& m : out)
            m.detail = std::string("the media backend cannot start: ") + (error ? error->message : "");
        g_clear_error(&error);
        return out;
    }
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        GstDiscoverer* discoverer = gst_discoverer_new(20 * GST_SECOND, nullptr);
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            if (discoverer == nullptr)
                out[i].detail = "the media backend has no probe";
            else
                out[i] = Probe(discoverer, files[i]);
        }
        if (discoverer)
            g_object_unref(discoverer);
    };
    const std::size_t threads = std::min<std::size_t>(files.size(), std::max(2u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();
    return out;
}

}  // namespace qm
