// The shape an output's frame gives the picture. Where the output can say that its pixels
// are not square (MPEG-4 Part 2 or H.264 in MP4, MOV, Matroska or AVI) players honour that,
// and the frame keeps its size with the pixels' shape in the stream. Elsewhere (Flash video,
// H.263, the MPEG-1/2 aspect codes, RealVideo, Windows Media) players show square pixels, or
// Super Video CD's 4:3 frame, or H.263's 12:11 pixels: the picture is either written at the
// shape it is displayed at or, when the frame size is fixed, fitted into the frame with black
// borders.
#pragma once

namespace corvina::engine {

struct ShapeRequest {
    int Width = 0, Height = 0;      // the frame as set: given or the source's
    bool SizeGiven = false;         // the size was chosen (a profile's or a disc's frame)
    float PictureAspect = 0;        // the aspect the picture is to be displayed at
    bool SignalsPixelShape = false; // the output's codec and container carry it to players
    bool Letterbox = false;         // always pad into the frame with square pixels
    float FrameAspect = 0;          // a disc's fixed display shape, 0 for square pixels
};

struct Shape {
    int Width = 0, Height = 0;                                // the encoded frame
    int PadTop = 0, PadBottom = 0, PadLeft = 0, PadRight = 0; // black borders inside it
    double PixelAspect = 1;                                   // the pixels' width over their height
};

struct Size {
    int Width = 0, Height = 0;
};

// A frame of width x height made no larger than maxWidth x maxHeight, at its own shape and in
// even sizes; as it is when it fits or there is no limit (0).
Size WithinLargest(int width, int height, int maxWidth, int maxHeight);

// The frame and borders for a request; with a pixel shape players honour (and no letterbox)
// the frame as set with pixels of the picture's aspect, as before.
Shape FitPicture(const ShapeRequest& request);

// Whether players honour a non-square pixel shape written by this encoder into this
// container (the library's short names).
bool SignalsPixelShape(const char* codecName, const char* muxerName);

// The displayed shape a frame of width x height has whatever the picture asks for, 0 where
// square pixels are shown: Super Video CD's frame is 4:3 (its MPEG-2 aspect code says so and
// players agree), H.263's pixels are 12:11 (readers assume them for its picture sizes).
// Video CD's MPEG-1 pixel codes are read differently by different players: square there.
float FixedFrameAspect(const char* codecName, const char* muxerName, int width, int height);

} // namespace corvina::engine
