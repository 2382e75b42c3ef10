// The GL side of the gtk display binding: render targets as framebuffer objects in the display's
// GL context (the window's GL area's, or the display's own on the read-back present), GL copies
// of the other surfaces, blits on the GPU, and presenting the primary surface into the client
// area. See gl_surface.h for the contract with the Direct3D drawing.
#include "engine/platform/desktop/ddraw_gl_surface.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/desktop/ddraw_gtk_gl.h"
#include "engine/platform/desktop/gl_present.h"
#include "engine/platform/desktop/window_gtk.h"

namespace {

struct GlSurf {
  GLuint fbo, color, depth;  // render targets
  GLuint tex;                // copies of the other surfaces
  uint32_t generation;       // context generation the objects belong to
  uint32_t uploaded_version;
  const DdPalette* uploaded_palette;
  uint32_t uploaded_palette_version;
  GLenum format, type;  // pixel transfer of the colour texture
  bool indexed;         // 8-bit palettised: the pixels are indices, the GL image their colours
  int depth_bits;       // of the attached z-buffer, 0 = none
  int gw, gh;           // size of the framebuffer
  int ox, oy;           // surface pixel at its origin (the windowed primary: the client area's)
};

// The nearest palette entry of every colour, by 5 bits of each of red, green and blue: the
// indices an 8-bit surface's colours are read back as, and those entries' colours as a 3D
// texture for showing an 8-bit screen.
struct PaletteLut {
  uint32_t palette_id = 0, palette_version = 0;  // id 0: the grey ramp of a surface without one
  bool built = false;
  uint8_t index[32 * 32 * 32];
  PALETTEENTRY entries[256];
  GLuint texture = 0;              // its colours, for showing an 8-bit screen
  uint32_t texture_generation = 0;  // context generation of the texture's name
  bool texture_stale = true;        // the table changed since the texture was filled
};

struct BlitProgram {
  GLuint id = 0;
  GLint u_target = -1, u_clip = -1, u_dst = -1, u_src = -1, u_key = -1, u_tex = -1;
};

struct GlState {
  HWND window = nullptr;
  uint32_t generation = 1;
  uint32_t serial = 1;
  BlitProgram blits[8];  // by mode and scaling, made on first use
  GLuint vao = 0;
  uint32_t program_generation = 0;
  DdSurface* primary = nullptr;  // what the area shows
  std::vector<uint8_t> rgba;
  PaletteLut lut;
  GLuint present8 = 0;  // shows an 8-bit primary through its palette
  uint32_t present8_generation = 0;
  GLint p8_target = -1, p8_clip = -1, p8_dst = -1, p8_src = -1, p8_height = -1, p8_tex = -1, p8_lut = -1;
  // The read-back present: the client area's image composed in GL, read back, painted by cairo.
  GLuint shown_fbo = 0, shown_colour = 0;
  uint32_t shown_generation = 0;
  int shown_w = 0, shown_h = 0;
  std::vector<uint32_t> shown_rows;  // as read: bottom row first
  cairo_surface_t* shown = nullptr;
};

GlState& G() {
  static GlState g;
  return g;
}

GlSurf* Surf(DdSurface* s) {
  if (!s->backend) s->backend = new GlSurf();
  return static_cast<GlSurf*>(s->backend);
}

GtkWidget* FindArea(GtkWidget* w) {
  if (g_object_get_data(G_OBJECT(w), "orvion-client-area")) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) found = FindArea(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

// Transfer format of a render target's pixel memory, and the colour texture's format. 8-bit
// palettised targets keep colours in GL (RGBA) and go through their palette both ways.
bool TargetFormat(const DDPIXELFORMAT& f, GLenum* internal, GLenum* format, GLenum* type) {
  if (DdFormatPalettized(f)) {
    if (DdFormatBits(f) != 8) return false;
    *internal = GL_RGBA8;
    *format = GL_RGBA;
    *type = GL_UNSIGNED_BYTE;
    return true;
  }
  if (!(f.dwFlags & DDPF_RGB)) return false;
  if (f.dwRGBBitCount == 16 && f.dwRBitMask == 0xF800 && f.dwGBitMask == 0x07E0 && f.dwBBitMask == 0x001F) {
    *internal = GL_RGB565;
    *format = GL_RGB;
    *type = GL_UNSIGNED_SHORT_5_6_5;
    return true;
  }
  if (f.dwRGBBitCount == 16 && f.dwRBitMask == 0x7C00 && f.dwGBitMask == 0x03E0 && f.dwBBitMask == 0x001F) {
    *internal = GL_RGB5_A1;
    *format = GL_BGRA;
    *type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
    return true;
  }
  if (f.dwRGBBitCount == 24 && f.dwRBitMask == 0xFF0000 && f.dwGBitMask == 0xFF00 && f.dwBBitMask == 0xFF) {
    *internal = GL_RGB8;
    *format = GL_BGR;
    *type = GL_UNSIGNED_BYTE;
    return true;
  }
  if (f.dwRGBBitCount == 32 && f.dwRBitMask == 0xFF0000 && f.dwGBitMask == 0xFF00 && f.dwBBitMask == 0xFF) {
    *internal = GL_RGBA8;
    *format = GL_BGRA;
    *type = GL_UNSIGNED_INT_8_8_8_8_REV;
    return true;
  }
  return false;
}

void TextureParams() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

void AttachDepth(GlSurf* g, int width, int height) {
  if (!g->depth_bits || g->depth) return;
  glGenRenderbuffers(1, &g->depth);
  glBindRenderbuffer(GL_RENDERBUFFER, g->depth);
  glRenderbufferStorage(GL_RENDERBUFFER, g->depth_bits <= 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24,
                        width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g->depth);
}

void DeleteObjects(GlSurf* g) {
  if (g->generation == G().generation && GlSurfaceMakeCurrent()) {
    if (g->fbo) glDeleteFramebuffers(1, &g->fbo);
    if (g->color) glDeleteTextures(1, &g->color);
    if (g->depth) glDeleteRenderbuffers(1, &g->depth);
    if (g->tex) glDeleteTextures(1, &g->tex);
  }
  g->fbo = g->color = g->depth = g->tex = 0;
}

// The primary surface outside a display mode is the desktop; only the part under the window's
// client area is kept on the GPU, in a framebuffer of the client area's size.
bool WindowedPrimary(const DdSurface* s) {
  return (s->desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) && !(s->owner && s->owner->mode_set);
}

const DdPalette* PaletteObject(const DdSurface* s) {
  if (s->palette) return s->palette;
  if (s->owner && s->owner->primary) return s->owner->primary->palette;
  return nullptr;
}

int LutCell(const uint8_t* rgb) { return (rgb[0] >> 3) << 10 | (rgb[1] >> 3) << 5 | (rgb[2] >> 3); }

// The table of the palette that gives s its colours (the grey ramp without one), built again
// when that palette changed.
const PaletteLut& LutOf(const DdSurface* s) {
  const DdPalette* p = PaletteObject(s);
  PaletteLut& l = G().lut;
  const uint32_t id = p ? p->id : 0, version = p ? p->version : 0;
  if (l.built && l.palette_id == id && l.palette_version == version) return l;
  for (int i = 0; i < 256; i++) l.entries[i] = p ? p->entries[i] : PALETTEENTRY{(BYTE)i, (BYTE)i, (BYTE)i, 0};
  for (int c = 0; c < 32 * 32 * 32; c++) {
    const int r = ((c >> 10) & 31) * 8 + 4, g = ((c >> 5) & 31) * 8 + 4, b = (c & 31) * 8 + 4;
    int best = 0, best_distance = 1 << 30;
    for (int i = 0; i < 256 && best_distance; i++) {
      const int dr = l.entries[i].peRed - r, dg = l.entries[i].peGreen - g, db = l.entries[i].peBlue - b;
      const int d = dr * dr + dg * dg + db * db;
      if (d < best_distance) best_distance = d, best = i;  // the first of equals
    }
    l.index[c] = (uint8_t)best;
  }
  l.palette_id = id;
  l.palette_version = version;
  l.built = true;
  l.texture_stale = true;
  return l;
}

// One row of an 8-bit target between its indices and the colours GL keeps.
void IndicesToRgba(const uint8_t* in, int n, const PaletteLut& l, uint8_t* out) {
  for (int x = 0; x < n; x++, out += 4) {
    const PALETTEENTRY& e = l.entries[in[x]];
    out[0] = e.peRed, out[1] = e.peGreen, out[2] = e.peBlue, out[3] = 255;
  }
}

void RgbaToIndices(const uint8_t* in, int n, const PaletteLut& l, uint8_t* out) {
  for (int x = 0; x < n; x++, in += 4) out[x] = l.index[LutCell(in)];
}

// A 5-5-5 target has no alpha bit: GL's is not part of the pixel.
void ClearTopBits(uint8_t* row, int n) {
  for (int x = 0; x < n; x++) row[2 * x + 1] &= 0x7F;
}

bool FiveFiveFive(const DDPIXELFORMAT& f) {
  return !DdFormatPalettized(f) && f.dwRGBBitCount == 16 && f.dwRBitMask == 0x7C00;
}

// The render target's framebuffer, made (and filled from the pixel memory) when missing.
bool EnsureTarget(DdSurface* s) {
  GlSurf* g = Surf(s);
  int w = (int)s->desc.dwWidth, h = (int)s->desc.dwHeight, ox = 0, oy = 0;
  const bool windowed = WindowedPrimary(s);
  if (windowed) {
    RECT c;
    if (DdWindowClient(G().window, &c)) {
      ox = c.left;
      oy = c.top;
      w = std::max(1, (int)(c.right - c.left));
      h = std::max(1, (int)(c.bottom - c.top));
    } else {
      w = h = 1;
    }
  }
  if (g->fbo && g->generation == G().generation) {
    if (!windowed || (g->gw == w && g->gh == h)) {
      g->ox = ox;
      g->oy = oy;
      return true;
    }
    DeleteObjects(g);  // the client area changed size: a new framebuffer, black
  }
  if (!GlSurfaceMakeCurrent()) return false;
  g->fbo = g->color = g->depth = 0;
  GLenum internal;
  if (!TargetFormat(s->desc.ddpfPixelFormat, &internal, &g->format, &g->type)) return false;
  G().serial++;
  g->indexed = DdFormatPalettized(s->desc.ddpfPixelFormat);
  const void* initial = windowed ? nullptr : s->pixels;
  if (g->indexed && !windowed) {
    const PaletteLut& l = LutOf(s);
    G().rgba.resize((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
      IndicesToRgba(s->pixels + (size_t)y * s->pitch, w, l, G().rgba.data() + (size_t)y * w * 4);
    initial = G().rgba.data();
  }
  for (int attempt = 0; attempt < 2; attempt++) {
    glGenTextures(1, &g->color);
    glBindTexture(GL_TEXTURE_2D, g->color);
    TextureParams();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)internal, w, h, 0, g->format, g->type, initial);
    glGenFramebuffers(1, &g->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g->color, 0);
    AttachDepth(g, w, h);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    g->generation = G().generation;
    if (status == GL_FRAMEBUFFER_COMPLETE) {
      if (windowed) {
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
      }
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      g->gw = w;
      g->gh = h;
      g->ox = ox;
      g->oy = oy;
      return true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    DeleteObjects(g);
    if (internal == GL_RGBA8) break;
    internal = GL_RGBA8;  // 5-6-5, 5-5-5 or 8-8-8 not renderable here: keep the pixels, render at 8 bits
  }
  return false;
}

// The part of a render target's framebuffer that lies on the surface, in framebuffer pixels,
// and where it lands in the surface.
bool OverlapOnSurface(const DdSurface* s, const GlSurf* g, RECT* in_fbo, int* sx, int* sy) {
  LONG x0 = std::max(0, -g->ox), y0 = std::max(0, -g->oy);
  LONG x1 = std::min(g->gw, (int)s->desc.dwWidth - g->ox), y1 = std::min(g->gh, (int)s->desc.dwHeight - g->oy);
  *in_fbo = {x0, y0, x1, y1};
  *sx = g->ox + x0;
  *sy = g->oy + y0;
  return x0 < x1 && y0 < y1;
}

GLuint TextureOf(DdSurface* s) {
  if (s->render_target) return EnsureTarget(s) ? Surf(s)->color : 0;
  if (!GlSurfaceMakeCurrent()) return 0;
  GlSurf* g = Surf(s);
  int w = (int)s->desc.dwWidth, h = (int)s->desc.dwHeight;
  if (!g->tex || g->generation != G().generation) {
    G().serial++;
    glGenTextures(1, &g->tex);
    glBindTexture(GL_TEXTURE_2D, g->tex);
    TextureParams();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g->generation = G().generation;
    g->uploaded_version = 0;
  }
  const DdPalette* p = DdFormatPalettized(s->desc.ddpfPixelFormat) ? PaletteObject(s) : nullptr;
  uint32_t pv = p ? p->version : 0;
  if (g->uploaded_version != s->version || g->uploaded_palette != p || g->uploaded_palette_version != pv) {
    if (s->desc.ddpfPixelFormat.dwFlags & DDPF_ZBUFFER) return g->tex;
    if (w == 0 || h == 0) return g->tex;  // an empty image: nothing to upload
    G().serial++;
    G().rgba.resize((size_t)w * h * 4);
    DdSurfaceToRgba(s, p ? p->entries : nullptr, G().rgba.data());
    glBindTexture(GL_TEXTURE_2D, g->tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, G().rgba.data());
    g->uploaded_version = s->version;
    g->uploaded_palette = p;
    g->uploaded_palette_version = pv;
  }
  return g->tex;
}

const char* VERTEX_SHADER = R"(#version 330 core
uniform vec2 u_target;
uniform vec4 u_clip;
void main() {
  vec2 corner = vec2((gl_VertexID & 1) != 0 ? u_clip.z : u_clip.x,
                     (gl_VertexID & 2) != 0 ? u_clip.w : u_clip.y);
  gl_Position = vec4(corner / u_target * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Nearest sampling with the same integer mapping as the software blit, so both agree to the
// pixel. Modes: 0 copy; 1 skip keyed texels of an uploaded copy; 2 skip texels equal to the
// key colour (a render-target source); 3 copy an uploaded keyed surface, restoring the key
// colour where the upload cleared it. Each mode, scaled or not, is a program of its own (MODE
// and SCALED defined before this text): a software rasteriser runs every branch and integer
// division of a shader for every pixel, and most blits are unscaled copies.
const char* FRAGMENT_SHADER = R"(
uniform sampler2D u_tex;
uniform ivec4 u_dst;
uniform ivec4 u_src;
uniform vec4 u_key;
out vec4 o_color;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
#if SCALED
  ivec2 dsz = u_dst.zw - u_dst.xy;
  ivec2 ssz = u_src.zw - u_src.xy;
  ivec2 s = u_src.xy + ((p - u_dst.xy) * ssz) / dsz;
#else
  ivec2 s = u_src.xy + (p - u_dst.xy);
#endif
  vec4 t = texelFetch(u_tex, s, 0);
#if MODE == 1
  if (t == vec4(0.0)) discard;
#elif MODE == 2
  if (all(lessThan(abs(t.rgb - u_key.rgb), vec3(1.0 / 255.0)))) discard;
#elif MODE == 3
  if (t == vec4(0.0)) t = u_key;
#endif
  o_color = t;
}
)";

// Shows an 8-bit screen: every pixel's colour becomes the colour of its palette entry, through
// the table of nearest entries. Destination rectangle in window pixels from the top; u_height is
// the window framebuffer's height.
const char* PRESENT8_SHADER = R"(#version 330 core
uniform sampler2D u_tex;
uniform sampler3D u_lut;
uniform ivec4 u_dst;
uniform ivec4 u_src;
uniform int u_height;
out vec4 o_color;
void main() {
  ivec2 p = ivec2(int(gl_FragCoord.x), u_height - 1 - int(gl_FragCoord.y));
  ivec2 s = u_src.xy + ((p - u_dst.xy) * (u_src.zw - u_src.xy)) / (u_dst.zw - u_dst.xy);
  ivec3 c = ivec3(texelFetch(u_tex, s, 0).rgb * 255.0 + 0.5);
  o_color = vec4(texelFetch(u_lut, c >> 3, 0).rgb, 1.0);
}
)";

bool EnsurePresent8() {
  GlState& g = G();
  if (g.present8 && g.present8_generation == g.generation) return true;
  g.present8 = 0;
  const GLuint p = GlBuildProgram(VERTEX_SHADER, PRESENT8_SHADER, nullptr, "display (8-bit):");
  if (!p) return false;
  g.present8 = p;
  g.p8_target = glGetUniformLocation(p, "u_target");
  g.p8_clip = glGetUniformLocation(p, "u_clip");
  g.p8_dst = glGetUniformLocation(p, "u_dst");
  g.p8_src = glGetUniformLocation(p, "u_src");
  g.p8_height = glGetUniformLocation(p, "u_height");
  g.p8_tex = glGetUniformLocation(p, "u_tex");
  g.p8_lut = glGetUniformLocation(p, "u_lut");
  g.present8_generation = g.generation;
  return true;
}

// The palette table's colours as a 32 x 32 x 32 texture (red along x), made again when the
// table or the context changed.
GLuint LutTexture(PaletteLut& l) {
  if (l.texture_generation != G().generation) l.texture = 0;  // a name of a context gone
  if (l.texture && !l.texture_stale) return l.texture;
  std::vector<uint8_t> colours((size_t)32 * 32 * 32 * 4);
  for (int r = 0; r < 32; r++)
    for (int g = 0; g < 32; g++)
      for (int b = 0; b < 32; b++) {
        const PALETTEENTRY& e = l.entries[l.index[r << 10 | g << 5 | b]];
        uint8_t* o = &colours[(((size_t)b * 32 + g) * 32 + r) * 4];
        o[0] = e.peRed, o[1] = e.peGreen, o[2] = e.peBlue, o[3] = 255;
      }
  if (!l.texture) glGenTextures(1, &l.texture);
  glBindTexture(GL_TEXTURE_3D, l.texture);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 32, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, colours.data());
  glBindTexture(GL_TEXTURE_3D, 0);
  l.texture_generation = G().generation;
  l.texture_stale = false;
  return l.texture;
}

// The blit program of a mode, scaled or not (see FRAGMENT_SHADER).
BlitProgram* EnsureProgram(int mode, bool scaled) {
  GlState& g = G();
  if (g.program_generation != g.generation) {
    for (BlitProgram& b : g.blits) b = BlitProgram{};
    g.vao = 0;
    g.program_generation = g.generation;
  }
  BlitProgram& b = g.blits[mode * 2 + (scaled ? 1 : 0)];
  if (b.id) return &b;
  char fragment[2048];
  snprintf(fragment, sizeof fragment, "#version 330 core\n#define MODE %d\n#define SCALED %d\n%s", mode,
           scaled ? 1 : 0, FRAGMENT_SHADER);
  const GLuint p = GlBuildProgram(VERTEX_SHADER, fragment, nullptr, "display:");
  if (!p) return nullptr;
  b.id = p;
  b.u_target = glGetUniformLocation(p, "u_target");
  b.u_clip = glGetUniformLocation(p, "u_clip");
  b.u_dst = glGetUniformLocation(p, "u_dst");
  b.u_src = glGetUniformLocation(p, "u_src");
  b.u_key = glGetUniformLocation(p, "u_key");
  b.u_tex = glGetUniformLocation(p, "u_tex");
  if (!g.vao) glGenVertexArrays(1, &g.vao);
  return &b;
}

void KeyColour(const DdSurface* s, float out[4]) {
  uint8_t c[4];
  DdPixelToRgba(s->desc.ddpfPixelFormat, s->src_key.dwColorSpaceLowValue, DdSurfacePalette(s), c);
  for (int i = 0; i < 4; i++) out[i] = c[i] / 255.0f;
}

// Leaves the state the blits expect: the target bound, nothing but colour writes.
void BindTarget(GlSurf* g, int w, int h) {
  glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
  glViewport(0, 0, w, h);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

}  // namespace

// --- Context and window ---------------------------------------------------------------------

void GlSetWindow(HWND window) { G().window = window; }
HWND GlWindow() { return G().window; }

GtkWidget* GlArea() {
  if (G().window) {
    GtkWidget* a = GtkWindowClientArea(G().window);
    if (a) return a;
  }
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = tops; l && !found; l = l->next) found = FindArea(GTK_WIDGET(l->data));
  g_list_free(tops);
  return found;
}

int GlSurfaceMakeCurrent() {
  GtkWidget* a = GlArea();
  if (!a) return 0;
  if (!gtk_widget_get_realized(a)) gtk_widget_realize(a);
  if (!gtk_widget_get_realized(a)) return 0;
  if (!GTK_IS_GL_AREA(a)) return GlPresentMakeCurrent();
  GtkGLArea* area = GTK_GL_AREA(a);
  if (!gtk_gl_area_get_context(area)) return 0;
  gtk_gl_area_make_current(area);
  return gtk_gl_area_get_error(area) == nullptr;
}

int GlProbe(std::string* renderer, bool* gpu) {
  if (!GlSurfaceMakeCurrent()) return 0;
  if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) return 0;
  const char* r = (const char*)glGetString(GL_RENDERER);
  *renderer = r ? r : "";
  *gpu = !GlRendererIsSoftware(*renderer);
  return 1;
}

uint32_t GlStateSerial() { return G().serial; }

namespace {

GLuint CompileShader(GLenum kind, const char* text, const char* what) {
  GLuint sh = glCreateShader(kind);
  glShaderSource(sh, 1, &text, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    fprintf(stderr, "%s shader: %s\n", what, log);
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

}  // namespace

GLuint GlBuildProgram(const char* vertex, const char* fragment, const char* output,
                      const char* what) {
  GLuint vs = CompileShader(GL_VERTEX_SHADER, vertex, what);
  GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragment, what);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  if (output) glBindFragDataLocation(p, 0, output);
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    fprintf(stderr, "%s program: %s\n", what, log);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

void GlQueuePresent() {
  GtkWidget* a = GlArea();
  if (!a) return;
  if (GTK_IS_GL_AREA(a))
    gtk_gl_area_queue_render(GTK_GL_AREA(a));
  else
    gtk_widget_queue_draw(a);
}

void GlContextLost() {
  bool current = GlSurfaceMakeCurrent();
  static DdSurface* all[8192];
  int n = DdLiveSurfaces(all, 8192);
  for (int i = 0; i < n; i++) {
    GlSurf* g = static_cast<GlSurf*>(all[i]->backend);
    if (!g) continue;
    if (current && g->fbo && g->generation == G().generation) GlReadBack(all[i]);
    DeleteObjects(g);
  }
  if (current && G().program_generation == G().generation) {
    for (BlitProgram& b : G().blits)
      if (b.id) glDeleteProgram(b.id);
    if (G().vao) glDeleteVertexArrays(1, &G().vao);
  }
  for (BlitProgram& b : G().blits) b = BlitProgram{};
  if (current && G().present8 && G().present8_generation == G().generation) glDeleteProgram(G().present8);
  PaletteLut& l = G().lut;
  if (current && l.texture && l.texture_generation == G().generation) glDeleteTextures(1, &l.texture);
  l.texture = 0;
  if (current && G().shown_fbo && G().shown_generation == G().generation) {
    glDeleteFramebuffers(1, &G().shown_fbo);
    glDeleteRenderbuffers(1, &G().shown_colour);
  }
  G().shown_fbo = G().shown_colour = 0;
  G().vao = G().present8 = 0;
  G().generation++;
  G().serial++;
}

// --- Backend hooks ---------------------------------------------------------------------------

HRESULT GlSurfaceCreated(DdSurface* s) {
  if (!s->render_target) return DD_OK;
  GLenum internal, format, type;
  if (!TargetFormat(s->desc.ddpfPixelFormat, &internal, &format, &type)) return DDERR_INVALIDPIXELFORMAT;
  if (!EnsureTarget(s)) {
    if (GlSurfaceMakeCurrent()) return DDERR_OUTOFVIDEOMEMORY;  // the context refused it
  }
  if (s->desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
    G().primary = s;
    GlQueuePresent();
  }
  return DD_OK;
}

void GlSurfaceFreed(DdSurface* s) {
  GlSurf* g = static_cast<GlSurf*>(s->backend);
  if (g) {
    DeleteObjects(g);
    delete g;
    s->backend = nullptr;
  }
  if (G().primary == s) {
    G().primary = nullptr;
    GlQueuePresent();
  }
}

HRESULT GlReadBack(DdSurface* s) {
  if (!EnsureTarget(s)) return DD_OK;  // no context: the pixel memory is the image
  GlSurf* g = Surf(s);
  RECT r;
  int sx, sy;
  if (!OverlapOnSurface(s, g, &r, &sx, &sy)) return DD_OK;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g->fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  const int n = (int)(r.right - r.left);
  const bool five = FiveFiveFive(s->desc.ddpfPixelFormat);
  if (g->indexed) G().rgba.resize((size_t)n * 4);
  for (LONG y = r.top; y < r.bottom; y++) {
    uint8_t* row = s->pixels + (size_t)(sy + y - r.top) * s->pitch + (size_t)sx * s->bytes_per_pixel;
    if (g->indexed) {
      glReadPixels(r.left, y, n, 1, GL_RGBA, GL_UNSIGNED_BYTE, G().rgba.data());
      RgbaToIndices(G().rgba.data(), n, LutOf(s), row);
    } else {
      glReadPixels(r.left, y, n, 1, g->format, g->type, row);
      if (five) ClearTopBits(row, n);
    }
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  G().serial++;
  return DD_OK;
}

HRESULT GlWriteBack(DdSurface* s) {
  GlSurf* g = Surf(s);
  bool had = g->fbo && g->generation == G().generation;
  if (!EnsureTarget(s)) return DD_OK;
  RECT r;
  int sx, sy;
  if ((had || WindowedPrimary(s)) && OverlapOnSurface(s, g, &r, &sx, &sy)) {
    glBindTexture(GL_TEXTURE_2D, g->color);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const int n = (int)(r.right - r.left);
    if (g->indexed) G().rgba.resize((size_t)n * 4);
    for (LONG y = r.top; y < r.bottom; y++) {
      const uint8_t* row = s->pixels + (size_t)(sy + y - r.top) * s->pitch + (size_t)sx * s->bytes_per_pixel;
      if (g->indexed) {
        IndicesToRgba(row, n, LutOf(s), G().rgba.data());
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, y, n, 1, GL_RGBA, GL_UNSIGNED_BYTE, G().rgba.data());
      } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, y, n, 1, g->format, g->type, row);
      }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    G().serial++;
  }
  if (s == G().primary) GlQueuePresent();
  return DD_OK;
}

void GlZBufferAttached(DdSurface* target, DdSurface* z) {
  GlSurf* g = Surf(target);
  g->depth_bits = (int)z->desc.dwZBufferBitDepth;
  if (g->fbo && g->generation == G().generation && GlSurfaceMakeCurrent()) {
    AttachDepth(g, (int)target->desc.dwWidth, (int)target->desc.dwHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    G().serial++;
  }
}

// --- Blits on the GPU ------------------------------------------------------------------------

HRESULT GlBlt(const DdBltOp& op) {
  DdSurface* d = op.dest;
  if (!DdRectValid(op.dest_rect)) return DD_OK;
  if (!d->render_target || !EnsureTarget(d) || op.key_dest || op.source == d)
    return DdBltThroughPixels(op);
  DdSurface* s = op.source;
  GLuint tex = 0;
  int mode = 0;
  float key[4] = {0, 0, 0, 0};
  if (!op.fill) {
    if (s->render_target) {
      if (!EnsureTarget(s)) return DdBltThroughPixels(op);
      tex = Surf(s)->color;
      mode = op.key_source ? 2 : 0;
    } else {
      tex = TextureOf(s);
      if (!tex) return DdBltThroughPixels(op);
      mode = op.key_source ? 1 : s->has_src_key ? 3 : 0;
    }
    if (s->has_src_key) KeyColour(s, key);
  }
  const RECT& sf = op.source_full;
  const bool scaled = !op.fill && (sf.right - sf.left != op.dest_full.right - op.dest_full.left ||
                                   sf.bottom - sf.top != op.dest_full.bottom - op.dest_full.top);
  BlitProgram* program = nullptr;
  if (!op.fill && !(program = EnsureProgram(mode, scaled))) return DdBltThroughPixels(op);
  GlSurf* g = Surf(d);
  const int w = g->gw, h = g->gh;
  // Surface pixels to framebuffer pixels (they differ for the windowed primary).
  RECT c = {op.dest_rect.left - g->ox, op.dest_rect.top - g->oy, op.dest_rect.right - g->ox,
            op.dest_rect.bottom - g->oy};
  c = {std::max(c.left, (LONG)0), std::max(c.top, (LONG)0), std::min(c.right, (LONG)w), std::min(c.bottom, (LONG)h)};
  if (!DdRectValid(c)) return DD_OK;
  const RECT df = {op.dest_full.left - g->ox, op.dest_full.top - g->oy, op.dest_full.right - g->ox,
                   op.dest_full.bottom - g->oy};
  G().serial++;
  BindTarget(g, w, h);
  if (op.fill) {
    uint8_t rgba[4];
    DdPixelToRgba(d->desc.ddpfPixelFormat, op.fill_value, DdSurfacePalette(d), rgba);
    glEnable(GL_SCISSOR_TEST);
    glScissor(c.left, c.top, c.right - c.left, c.bottom - c.top);
    glClearColor(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  } else if (mode == 0 && !scaled && s->render_target && !g->indexed && !Surf(s)->indexed &&
             Surf(s)->format == g->format && Surf(s)->type == g->type) {
    // A plain copy between framebuffers of one format: the driver copies the pixels as they are.
    const LONG sx = sf.left + (c.left - df.left), sy = sf.top + (c.top - df.top);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Surf(s)->fbo);
    glBlitFramebuffer(sx, sy, sx + (c.right - c.left), sy + (c.bottom - c.top), c.left, c.top, c.right,
                      c.bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    GlState& st = G();
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(program->id);
    glUniform2f(program->u_target, (float)w, (float)h);
    glUniform4f(program->u_clip, (float)c.left, (float)c.top, (float)c.right, (float)c.bottom);
    glUniform4i(program->u_dst, df.left, df.top, df.right, df.bottom);
    glUniform4i(program->u_src, sf.left, sf.top, sf.right, sf.bottom);
    glUniform4fv(program->u_key, 1, key);
    glUniform1i(program->u_tex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glBindVertexArray(st.vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glUseProgram(0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  d->version++;
  if (d == G().primary) GlQueuePresent();
  return DD_OK;
}

HRESULT GlFlip(DdSurface* front, DdSurface* back) {
  if (!EnsureTarget(front) || !EnsureTarget(back)) {
    HRESULT r = DdcFlip(reinterpret_cast<IDirectDrawSurface*>(front),
                        reinterpret_cast<IDirectDrawSurface*>(back), 0);
    GlQueuePresent();
    return r;
  }
  int w = (int)front->desc.dwWidth, h = (int)front->desc.dwHeight;
  G().serial++;
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, Surf(back)->fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, Surf(front)->fbo);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  front->version++;
  GlQueuePresent();
  return DD_OK;
}

// --- Presenting ------------------------------------------------------------------------------

namespace {

// Draws what the client area shows into framebuffer `fb` of W x H device pixels, GL row 0 at
// the bottom (as a window's framebuffer is).
void Compose(GLuint fb, int W, int H, int scale) {
  G().serial++;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)fb);
  glViewport(0, 0, W, H);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  DdSurface* p = G().primary;
  GlSurf* pg = p ? Surf(p) : nullptr;
  // What was presented last, even when the area changed size since (no new framebuffer here).
  if (p && ((pg->fbo && pg->generation == G().generation) || EnsureTarget(p))) {
    LONG pw = (LONG)p->desc.dwWidth, ph = (LONG)p->desc.dwHeight;
    RECT src = {0, 0, pw, ph}, dst;
    if (p->owner && p->owner->mode_set) {
      // The display mode fills the area with its aspect kept.
      double k = std::min((double)W / pw, (double)H / ph);
      LONG dw = (LONG)(pw * k), dh = (LONG)(ph * k);
      dst = {(W - dw) / 2, (H - dh) / 2, (W - dw) / 2 + dw, (H - dh) / 2 + dh};
    } else {
      // The framebuffer holds the client area's part of the screen as last presented.
      GlSurf* g = Surf(p);
      src = {0, 0, g->gw, g->gh};
      dst = {0, 0, g->gw * scale, g->gh * scale};
    }
    if (DdRectValid(src) && DdRectValid(dst) && Surf(p)->indexed && EnsurePresent8()) {
      // An 8-bit screen shows only its palette's colours. GTK may render with a context of its
      // own that shares programs and textures but not vertex arrays: this one is made here.
      GlState& st = G();
      GLuint vao = 0;
      glGenVertexArrays(1, &vao);
      LutOf(p);  // the table of the screen's palette as it is now
      const GLuint lut = LutTexture(G().lut);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)fb);
      glDisable(GL_BLEND);
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_CULL_FACE);
      glDisable(GL_STENCIL_TEST);
      glUseProgram(st.present8);
      glUniform2f(st.p8_target, (float)W, (float)H);
      glUniform4f(st.p8_clip, (float)dst.left, (float)(H - dst.bottom), (float)dst.right, (float)(H - dst.top));
      glUniform4i(st.p8_dst, dst.left, dst.top, dst.right, dst.bottom);
      glUniform4i(st.p8_src, src.left, src.top, src.right, src.bottom);
      glUniform1i(st.p8_height, H);
      glUniform1i(st.p8_tex, 0);
      glUniform1i(st.p8_lut, 1);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_3D, lut);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, Surf(p)->color);
      glBindVertexArray(vao);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      glBindVertexArray(0);
      glDeleteVertexArrays(1, &vao);
      glUseProgram(0);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_3D, 0);
      glActiveTexture(GL_TEXTURE0);
    } else if (DdRectValid(src) && DdRectValid(dst)) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, Surf(p)->fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)fb);
      // Surface rows run downwards from GL row 0; the window's run upwards: flip.
      glBlitFramebuffer(src.left, src.top, src.right, src.bottom, dst.left, H - dst.top, dst.right,
                        H - dst.bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)fb);
}

// The framebuffer the read-back present composes into, made (again) for W x H.
bool EnsureShown(int W, int H) {
  GlState& st = G();
  if (st.shown_fbo && st.shown_generation == st.generation && st.shown_w == W && st.shown_h == H)
    return true;
  if (st.shown_fbo && st.shown_generation == st.generation) {
    glDeleteFramebuffers(1, &st.shown_fbo);
    glDeleteRenderbuffers(1, &st.shown_colour);
  }
  st.shown_fbo = st.shown_colour = 0;
  glGenFramebuffers(1, &st.shown_fbo);
  glGenRenderbuffers(1, &st.shown_colour);
  glBindRenderbuffer(GL_RENDERBUFFER, st.shown_colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, W, H);
  glBindFramebuffer(GL_FRAMEBUFFER, st.shown_fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, st.shown_colour);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  st.shown_generation = st.generation;
  st.shown_w = W;
  st.shown_h = H;
  st.serial++;
  return complete;
}

// The read-back present: composes in GL, reads the W x H image back once and paints it.
gboolean PaintReadBack(cairo_t* cr, int W, int H, int scale) {
  GlState& st = G();
  if (W <= 0 || H <= 0 || !GlSurfaceMakeCurrent() || !EnsureShown(W, H)) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    return TRUE;
  }
  if (!st.shown || cairo_image_surface_get_width(st.shown) != W ||
      cairo_image_surface_get_height(st.shown) != H) {
    if (st.shown) cairo_surface_destroy(st.shown);
    st.shown = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  }
  cairo_surface_flush(st.shown);
  unsigned char* out = cairo_image_surface_get_data(st.shown);
  const int stride = cairo_image_surface_get_stride(st.shown);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  DdSurface* p = st.primary;
  GlSurf* pg = p ? Surf(p) : nullptr;
  if (pg && pg->fbo && pg->generation == st.generation && !pg->indexed && scale == 1 &&
      !(p->owner && p->owner->mode_set)) {
    // The windowed primary's framebuffer already is the client area pixel for pixel, top row
    // at GL row 0: read it straight into the image, black where the area is larger.
    const int w = std::min(W, pg->gw), h = std::min(H, pg->gh);
    if (w < W || h < H) memset(out, 0, (size_t)stride * H);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pg->fbo);
    if (stride == W * 4 && w == W) {
      glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    } else {
      glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
      glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
  } else {
    Compose(st.shown_fbo, W, H, scale);
    st.shown_rows.resize((size_t)W * H);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, st.shown_fbo);
    // cairo's RGB24 is a native-endian 0x00RRGGBB word per pixel: GL's BGRA in 8_8_8_8_REV.
    glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, st.shown_rows.data());
    for (int y = 0; y < H; y++)  // GL's bottom row is the image's last
      memcpy(out + (size_t)y * stride, &st.shown_rows[(size_t)(H - 1 - y) * W], (size_t)W * 4);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  st.serial++;
  cairo_surface_mark_dirty(st.shown);
  cairo_surface_set_device_scale(st.shown, scale, scale);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, st.shown, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

gboolean GlRender(GtkWidget* widget, cairo_t* cr, void*) {
  int scale = gtk_widget_get_scale_factor(widget);
  int aw = gtk_widget_get_allocated_width(widget), ah = gtk_widget_get_allocated_height(widget);
  int W = aw * scale, H = ah * scale;
  if (cr) return PaintReadBack(cr, W, H, scale);
  GLint fb = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
  Compose((GLuint)fb, W, H, scale);
  return TRUE;
}

// --- For the rendering side ------------------------------------------------------------------

GLuint GlSurfaceFramebuffer(IDirectDrawSurface* surface) {
  DdSurface* s = DdSurfaceOf(surface);
  if (!s || !s->render_target || s->lost || !EnsureTarget(s)) return 0;
  return Surf(s)->fbo;
}

GLuint GlSurfaceTexture(IDirectDrawSurface* surface) {
  DdSurface* s = DdSurfaceOf(surface);
  return s ? TextureOf(s) : 0;
}

GLuint GlTextureOfHandle(D3DTEXTUREHANDLE handle, int* keyed) {
  DdSurface* s = DdSurfaceOf(DdSurfaceOfTextureHandle(handle));
  if (keyed) *keyed = s && s->has_src_key;
  return s ? TextureOf(s) : 0;
}
