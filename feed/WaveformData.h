#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class HelperThread;

/** A waveform as the views and the compositor keep it: per point its two averaged values and its colour
    (5 bytes, where a full vertex list takes 48), and a small pyramid of per-group extremes for drawing
    long stretches at a glance. Built once, then never changed, so one copy is shared between the
    threads and users that draw it.

    Each frame a renderer asks for only what it draws: the specified vertices of the visible points when
    there are at most about two points per pixel column, otherwise one envelope per column (the
    column's extremes, coloured by the points that made them). A frame then costs the same whatever the
    length of the track. */
class WaveformData final
{
public:
    struct Point
    {
        int8_t first = 0, second = 0; // the averaged values of the point's two vertices, in file order
        uint8_t red = 0, green = 0, blue = 0;
    };

    /** Takes the points (at least 2) and builds the pyramid; scale is the vertical scale of the vertices. */
    WaveformData (std::vector<Point> points, float scale);

    int32_t getPointCount() const { return (int32_t) points.size(); }
    const Point& getPoint (int32_t index) const { return points[(size_t) index]; }
    /** Bytes held, for diagnostics and tests. */
    size_t getMemoryBytes() const;

    /** The lowest and highest value over a run of points, with the colour of the (last) point that made
        each; values point down, so `low` is the top of the drawing. */
    struct Extremes
    {
        int8_t low = 127, high = -128;
        uint8_t lowColour[3] {}, highColour[3] {};
        bool isEmpty() const { return low > high; }
    };

    /** The extremes of points [begin, end), through the pyramid. */
    Extremes extremesOf (int32_t begin, int32_t end) const;

    /** How a frame is drawn: either lines (vertices of x, y, red, green, blue, alpha in the waveform's
        own coordinates, two per point, placed by the usual offset and zoom), or an envelope: a picture
        of the view as RGBA texels, rows from the bottom as OpenGL's, transparent where nothing is
        drawn, with everything drawn between firstRow and lastRow. */
    struct Frame
    {
        int vertexCount = 0;
        bool envelope = false;
        int firstRow = 0, lastRow = -1;
    };

    /** How an envelope's texels are laid out. By default as an RGBA8 texture takes them: bytes red,
        green, blue, alpha, colours as the lines give them, rows from the bottom. A copy straight into
        a window's frame buffer is cheapest when the texels are already what that buffer stores. */
    struct TexelFormat
    {
        bool bgra = false;    // bytes blue, green, red, alpha
        bool srgb = false;    // colours encoded as an sRGB frame buffer stores what the lines draw
        bool topDown = false; // rows from the top; firstRow and lastRow still count from the bottom
    };

    /** A frame of a view of viewWidth by viewHeight pixels, scrolled by offset and zoomed by hZoom as
        the shaders do (screen x = (x - offset) * hZoom), with lines lineWidth pixels wide. With
        levelOfDetail false, or at most about two points per pixel column, the vertices of the visible
        points go into vertices; otherwise the envelope that drawing every point would give goes into
        texels: per column, from the last point back, the rows each point shows in, in its colour. Both
        buffers are reused: they grow to the largest frame and no further. A wide envelope is built in
        two halves, one on the helper thread when one is given. */
    Frame buildFrame (double offset, double hZoom, int viewWidth, int viewHeight, float lineWidth, bool levelOfDetail,
                      std::vector<float>& vertices, std::vector<uint32_t>& texels, TexelFormat format,
                      HelperThread* helper) const;
    Frame buildFrame (double offset, double hZoom, int viewWidth, int viewHeight, float lineWidth, bool levelOfDetail,
                      std::vector<float>& vertices, std::vector<uint32_t>& texels) const
    {
        return buildFrame (offset, hZoom, viewWidth, viewHeight, lineWidth, levelOfDetail, vertices, texels, TexelFormat {}, nullptr);
    }

    /** Writes the vertices of points [begin, end) as the lines draw them: two per point, each of x, y,
        red, green, blue and alpha, x running from -1 at the first point to +1 at the last. out holds
        (end - begin) * 2 * floatsPerVertex floats. */
    void writeVertices (int32_t begin, int32_t end, float* out) const;

    /** Points per pixel column above which a frame is drawn as an envelope. */
    static constexpr double envelopeDensity = 2.0;
    static constexpr int floatsPerVertex = 6;

private:
    Frame buildLines (double offset, double hZoom, int viewWidth, float lineWidth, std::vector<float>& out) const;
    /** What an envelope is built for; its texels are viewWidth by viewHeight, already allocated. */
    struct Envelope
    {
        double offset, hZoom;
        int viewWidth, viewHeight;
        float lineWidth;
        uint32_t* texels;
        TexelFormat format;
    };
    /** Builds the columns [firstColumn, endColumn) of the envelope; any thread, any disjoint ranges. */
    Frame buildEnvelope (const Envelope& envelope, int firstColumn, int endColumn) const;

    /** The last point in [begin, end) reaching below low or above high, searching groups up to the
        level given; -1 when there is none. */
    int32_t lastExtending (int32_t begin, int32_t end, int8_t low, int8_t high, int topLevel) const;


    std::vector<Point> points;
    std::vector<std::vector<Extremes>> levels; // level k: groups of 4^(k+1) points
    float heights[256];
    float components[256];
};
