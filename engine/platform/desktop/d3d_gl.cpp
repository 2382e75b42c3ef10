// The OpenGL side of the Direct3D stand-in: program, buffers, vertex arrays and the translation
// of the device's render states into GL state for each draw.
#include "engine/platform/desktop/d3d_gl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/desktop/d3d_gl_shader.h"
#include "engine/platform/desktop/ddraw_gl_surface.h"

namespace {

// Sizes the light arrays in GlDrawTriangles; usable directional lights beyond the fourth are
// ignored.
constexpr int GL_MAX_DIRECTIONAL = 4;

// What picks a program variant (d3d_gl_shader.h), packed into one word.
enum {
  VARIANT_VTYPE = 0x3,  // vertex type 1..3
  VARIANT_SPECULAR = 1 << 2,
  VARIANT_FLAT = 1 << 3,
  VARIANT_PERSPECTIVE = 1 << 4,
  VARIANT_TEXTURED = 1 << 5,
  VARIANT_KEYED = 1 << 6,
  VARIANT_LINEAR = 1 << 7,
  VARIANT_STIPPLE = 1 << 8,
  VARIANT_DITHER = 1 << 9,
  VARIANT_TBLEND_SHIFT = 10,  // 0 modulating, 1 DECAL, 3 DECALALPHA
};

// Uniform locations are looked up once, when the program is built. A uniform that a variant does
// not use has location -1, which glUniform calls ignore, so a draw may set uniforms without asking
// which variant it has.
struct GlProgram {
  uint32_t variant;
  GLuint id;
  struct {
    GLint world, view_proj, target, vp, zrange, light_count, light_dir, light_color, ambient,
        mat_diffuse, mat_ambient, mat_specular, mat_emissive, mat_power, eye, dither, tex;
  } u;
};

// The GL objects of one device, created on its first draw or clear.
struct GlDevice {
  // Growing this vector moves its elements, so a pointer from ProgramOf holds only until the next
  // variant is added.
  std::vector<GlProgram> programs;  // the variants drawn with so far
  // Element 0 is generated with the others but never set up, so that the vertex type can be the
  // index.
  GLuint vao[4] = {};  // by vertex type 1..3
  GLuint vbo = 0, ebo = 0;
  bool ready = false;
  bool broken = false;  // the first program failed to build; draws fail from then on
};

// Installed as the device state's binding_free. The GL names can be deleted only with a current
// context; when there is none, just the host memory is released.
void FreeGlDevice(void* p) {
  GlDevice* g = (GlDevice*)p;
  if (GlSurfaceMakeCurrent()) {
    for (const GlProgram& program : g->programs) glDeleteProgram(program.id);
    // Needs no guard, as GL skips names that are 0.
    glDeleteVertexArrays(4, g->vao);
    if (g->vbo) glDeleteBuffers(1, &g->vbo);
    if (g->ebo) glDeleteBuffers(1, &g->ebo);
  }
  delete g;
}

// The program of a variant, built on first use; null when it does not build.
const GlProgram* ProgramOf(GlDevice* g, uint32_t variant) {
  // A variant word maps to exactly one program. Vertex type 1 with specular and a texture, for
  // example, is 1 + 4 + 32 = 37.
  for (const GlProgram& program : g->programs)
    if (program.variant == variant) return &program;
  char defines[320];
  // GLSL wants #version ahead of everything else but comments and white space, so this block is
  // put in front of both shader sources. The defines then select the variant's code at compile
  // time.
  snprintf(defines, sizeof defines,
           "#version 330 core\n#define VTYPE %u\n#define SPECULAR %d\n#define FLAT %d\n"
           "#define PERSPECTIVE %d\n#define TEXTURED %d\n#define KEYED %d\n#define LINEAR %d\n"
           "#define STIPPLE %d\n#define DITHER %d\n#define TBLEND %u\n",
           variant & VARIANT_VTYPE, (variant & VARIANT_SPECULAR) != 0, (variant & VARIANT_FLAT) != 0,
           (variant & VARIANT_PERSPECTIVE) != 0, (variant & VARIANT_TEXTURED) != 0,
           (variant & VARIANT_KEYED) != 0, (variant & VARIANT_LINEAR) != 0,
           (variant & VARIANT_STIPPLE) != 0, (variant & VARIANT_DITHER) != 0,
           variant >> VARIANT_TBLEND_SHIFT);
  const std::string vertex = std::string(defines) + kD3DVertexShader;
  const std::string fragment = std::string(defines) + kD3DFragmentShader;
  const GLuint p = GlBuildProgram(vertex.c_str(), fragment.c_str(), "frag", "orvion: Direct3D");
  // A failure is not remembered here: the next draw that needs this variant tries to build it
  // again.
  if (!p) return nullptr;
  auto u = [p](const char* name) { return glGetUniformLocation(p, name); };
  // The initialisers are positional, so the names must stay in the order of the fields of
  // GlProgram::u.
  GlProgram program = {variant, p,
                       {u("u_world"), u("u_view_proj"), u("u_target"), u("u_vp"), u("u_zrange"),
                        u("u_light_count"), u("u_light_dir"), u("u_light_color"), u("u_ambient"),
                        u("u_mat_diffuse"), u("u_mat_ambient"), u("u_mat_specular"),
                        u("u_mat_emissive"), u("u_mat_power"), u("u_eye"), u("u_dither"),
                        u("u_tex")}};
  g->programs.push_back(program);
  return &g->programs.back();
}

bool BuildObjects(GlDevice* g) {
  // The plainest variant first: a device whose shaders do not build at all fails at once.
  if (!ProgramOf(g, 1)) return false;

  // One vertex array per layout over the same streamed buffers; all three are 32 bytes.
  glGenBuffers(1, &g->vbo);
  glGenBuffers(1, &g->ebo);
  glGenVertexArrays(4, g->vao);
  const GLsizei stride = 32;
  // The three layouts share the texture coordinates at byte 24. Type 1 has a normal at byte 12,
  // while types 2 and 3 have two packed colours at bytes 16 and 20.
  for (int type = 1; type <= 3; type++) {
    glBindVertexArray(g->vao[type]);
    glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
    // The element buffer binding is stored in the vertex array itself, unlike the GL_ARRAY_BUFFER
    // binding. That is why a draw rebinds only vbo before it fills both buffers.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->ebo);
    glEnableVertexAttribArray(0);
    // Type 3 has a fourth position component, which fills bytes 12 to 15.
    glVertexAttribPointer(0, type == 3 ? 4 : 3, GL_FLOAT, GL_FALSE, stride, (void*)0);
    if (type == 1) {
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, (void*)12);
    } else {
      // D3DCOLOR 0xAARRGGBB is stored B, G, R, A: GL's BGRA attribute order.
      glEnableVertexAttribArray(2);
      glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)16);
      glEnableVertexAttribArray(3);
      glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)20);
    }
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, (void*)24);
  }
  // Unbinding keeps later element buffer bindings from altering the last vertex array.
  glBindVertexArray(0);
  return true;
}

// Creates the device's GL objects on first use, so a context must already be current;
// GlDrawTriangles makes sure of that by calling BindTarget first. A failed build is final for this
// device: later calls return null without another attempt.
GlDevice* GlOf(D3DDeviceState* state) {
  if (!state->binding) {
    state->binding = new GlDevice();
    state->binding_free = FreeGlDevice;
  }
  GlDevice* g = (GlDevice*)state->binding;
  if (!g->ready && !g->broken) {
    if (BuildObjects(g))
      g->ready = true;
    else
      g->broken = true;
  }
  return g->broken ? nullptr : g;
}

// Some factors depend on the side they are used on, hence the source flag. An unknown value
// becomes ONE for the source and ZERO for the destination, the pair that simply overwrites.
GLenum BlendFactor(DWORD b, bool source) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return source ? GL_SRC_ALPHA_SATURATE : GL_ONE;
    case D3DBLEND_BOTHSRCALPHA: return source ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_BOTHINVSRCALPHA: return source ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    default: return source ? GL_ONE : GL_ZERO;
  }
}

GLenum DepthFunc(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    case D3DCMP_ALWAYS: return GL_ALWAYS;
    // Covers D3DCMP_LESSEQUAL as well as values that are not listed.
    default: return GL_LEQUAL;
  }
}

// Inverse of an affine row-vector matrix's translation: the point that maps to the origin.
D3DVECTOR EyeOf(const D3DMATRIX& v) {
  // Solve p × R + t = 0 for p, R the upper 3 × 3 (row vectors): p = -t × R⁻¹.
  const float a = v._11, b = v._12, c = v._13, d = v._21, e = v._22, f = v._23, g = v._31,
              h = v._32, i = v._33;
  const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // A matrix that is singular, or close to it, has no usable inverse, so the origin stands in and
  // the divisions below are avoided.
  if (std::fabs(det) < 1e-12f) return {0, 0, 0};
  // The adjugate over the determinant, stored row by row. With no rotation and a translation of
  // (0, 0, 5), the result is the eye at (0, 0, -5).
  const float inv[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                        (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                        (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
  const float t[3] = {-v._41, -v._42, -v._43};
  return {t[0] * inv[0] + t[1] * inv[3] + t[2] * inv[6], t[0] * inv[1] + t[1] * inv[4] + t[2] * inv[7],
          t[0] * inv[2] + t[1] * inv[5] + t[2] * inv[8]};
}

// What a draw or clear needs to know about the surface it renders to, filled in by BindTarget. A
// zdepth of 0 is treated as having no depth buffer.
struct Target {
  GLuint fbo;
  int width, height;
  DDPIXELFORMAT format;
  int zdepth;
};

// On success the context is current, the surface's framebuffer is bound and the struct is
// complete. Both callers report failure as DDERR_SURFACELOST.
bool BindTarget(IDirect3DDevice2* device, Target* t) {
  if (!GlSurfaceMakeCurrent()) return false;
  IDirectDrawSurface* surface = DdDeviceTarget(device);
  if (!surface) return false;
  t->format = {};
  if (!DdSurfaceInfo(surface, &t->width, &t->height, &t->format, &t->zdepth)) return false;
  t->fbo = GlSurfaceFramebuffer(surface);
  if (!t->fbo || t->width <= 0 || t->height <= 0) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
  // The GL viewport spans the whole surface. The Direct3D viewport is applied separately, through
  // the u_vp and u_zrange uniforms and the scissor box.
  glViewport(0, 0, t->width, t->height);
  return true;
}

// Clips the box to the target before use. On a 640 x 480 target, (600, -10)-(700, 20) becomes
// origin (600, 0) and size 40 x 20. A box wholly outside gets size 0 and lets nothing through,
// whereas a negative size would be a GL error and leave the old box in force.
void ScissorTo(int x1, int y1, int x2, int y2, const Target& t) {
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > t.width) x2 = t.width;
  if (y2 > t.height) y2 = t.height;
  glEnable(GL_SCISSOR_TEST);
  // Image row y is GL row y: no flip.
  glScissor(x1, y1, x2 > x1 ? x2 - x1 : 0, y2 > y1 ? y2 - y1 : 0);
}

}  // namespace

// Draws an indexed triangle list with the device's current states. The vertex type must be 1 to 3,
// since it indexes the vertex arrays, and vertices must be 32 bytes each in that type's layout. GL
// state persists between draws, so nearly everything the draw relies on is set again here.
HRESULT GlDrawTriangles(IDirect3DDevice2* device, D3DDeviceState* s, DWORD vertex_type,
                        const void* vertices, DWORD vertex_count, const WORD* indices,
                        DWORD index_count) {
  if (index_count == 0) return D3D_OK;
  const DWORD* rs = s->render;
  int keyed = 0;
  GLuint texture = 0;
  // Texture lookups may upload (and change GL bindings), so they come before our own state.
  if (rs[D3DRENDERSTATE_TEXTUREHANDLE]) texture = GlTextureOfHandle(rs[D3DRENDERSTATE_TEXTUREHANDLE], &keyed);
  Target t;
  if (!BindTarget(device, &t)) return DDERR_SURFACELOST;
  GlDevice* g = GlOf(s);
  if (!g) return D3DERR_GENERIC;

  // The states that pick the program's variant.
  const bool specular = rs[D3DRENDERSTATE_SPECULARENABLE] != 0;
  const bool linear = rs[D3DRENDERSTATE_TEXTUREMAG] == D3DFILTER_LINEAR;
  // Blending. Stippled alpha replaces blending by a screen door where the blend uses the
  // source alpha; ONE/ZERO needs no blending at all.
  const DWORD src = rs[D3DRENDERSTATE_SRCBLEND], dst = rs[D3DRENDERSTATE_DESTBLEND];
  const bool blend_on = rs[D3DRENDERSTATE_ALPHABLENDENABLE] != 0 &&
                        !(src == D3DBLEND_ONE && dst == D3DBLEND_ZERO);
  const bool uses_alpha = src == D3DBLEND_SRCALPHA || src == D3DBLEND_INVSRCALPHA ||
                          src == D3DBLEND_BOTHSRCALPHA || src == D3DBLEND_BOTHINVSRCALPHA ||
                          dst == D3DBLEND_SRCALPHA || dst == D3DBLEND_INVSRCALPHA;
  const bool stipple = blend_on && uses_alpha && rs[D3DRENDERSTATE_STIPPLEDALPHA] != 0;
  // Dithering matters only for the 16-bit targets: an ordered dither of one step of 5-6-5.
  const bool dither = rs[D3DRENDERSTATE_DITHERENABLE] && t.format.dwRGBBitCount == 16;
  const DWORD tblend = rs[D3DRENDERSTATE_TEXTUREMAPBLEND];
  uint32_t variant = vertex_type & VARIANT_VTYPE;
  if (specular) variant |= VARIANT_SPECULAR;
  if (rs[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT) variant |= VARIANT_FLAT;
  if (rs[D3DRENDERSTATE_TEXTUREPERSPECTIVE]) variant |= VARIANT_PERSPECTIVE;
  if (texture) variant |= VARIANT_TEXTURED;
  // Keying needs a texture, a key reported by the lookup and the render state; the state alone
  // does nothing.
  if (texture && keyed && rs[D3DRENDERSTATE_COLORKEYENABLE]) variant |= VARIANT_KEYED;
  if (linear) variant |= VARIANT_LINEAR;
  if (stipple) variant |= VARIANT_STIPPLE;
  if (dither) variant |= VARIANT_DITHER;
  // Other blend modes leave these bits at 0, which means modulating. DECALALPHA gives 3 << 10 =
  // 0xC00.
  if (tblend == D3DTBLEND_DECAL || tblend == D3DTBLEND_DECALALPHA) variant |= tblend << VARIANT_TBLEND_SHIFT;
  const GlProgram* program = ProgramOf(g, variant);
  if (!program) return D3DERR_GENERIC;
  const auto* u = &program->u;

  glUseProgram(program->id);
  glBindVertexArray(g->vao[vertex_type]);
  glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
  // The whole store is specified anew on each draw, so the driver can hand out fresh memory while
  // an earlier draw still reads the old contents.
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)vertex_count * 32, vertices, GL_STREAM_DRAW);
  // Fills the element buffer recorded in the bound vertex array, so it has to follow
  // glBindVertexArray.
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)index_count * 2, indices, GL_STREAM_DRAW);

  // Transforms and viewport.
  IDirect3DViewport2* viewport = DdDeviceCurrentViewport(device);
  const D3DVIEWPORT vp = D3DCoreViewportParams(viewport);
  // Direct3D multiplies row vectors, so the view matrix comes first in the product.
  const D3DMATRIX view_proj = D3DMatrixMultiply(s->transform[D3DTRANSFORMSTATE_VIEW],
                                                s->transform[D3DTRANSFORMSTATE_PROJECTION]);
  // Uploaded without transposing: GL reads the rows as columns, so matrix * vector in GLSL equals
  // Direct3D's vector * matrix.
  glUniformMatrix4fv(u->world, 1, GL_FALSE, &s->transform[D3DTRANSFORMSTATE_WORLD]._11);
  glUniformMatrix4fv(u->view_proj, 1, GL_FALSE, &view_proj._11);
  glUniform2f(u->target, (float)t.width, (float)t.height);
  // Passes the viewport's centre and scale: x 0 with width 640 gives a centre of 320.
  glUniform4f(u->vp, vp.dwX + vp.dwWidth / 2.0f, vp.dwY + vp.dwHeight / 2.0f, vp.dvScaleX,
              vp.dvScaleY);
  glUniform2f(u->zrange, vp.dvMinZ, vp.dvMaxZ);
  // A viewport without area would clip everything away, so in that case scissoring is turned off
  // instead.
  if (vp.dwWidth && vp.dwHeight)
    ScissorTo((int)vp.dwX, (int)vp.dwY, (int)(vp.dwX + vp.dwWidth), (int)(vp.dwY + vp.dwHeight), t);
  else
    glDisable(GL_SCISSOR_TEST);

  // Lighting: the viewport's directional lights, the ambient light state, the material.
  if (vertex_type == D3DVT_VERTEX) {
    GLfloat dirs[GL_MAX_DIRECTIONAL * 3], colours[GL_MAX_DIRECTIONAL * 3];
    int n = 0;
    if (D3DViewportState* vs = viewport ? D3DViewportData(viewport) : nullptr) {
      for (int i = 0; i < vs->light_count && n < GL_MAX_DIRECTIONAL; i++) {
        const IDirect3DLight* l = vs->lights[i];
        if (!l->has_desc || l->desc.dltType != D3DLIGHT_DIRECTIONAL) continue;
        D3DVECTOR d = l->desc.dvDirection;
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A direction of length zero cannot be normalised. A skipped light does not use up one of
        // the four slots, because n advances only for accepted ones.
        if (len <= 0) continue;
        dirs[n * 3] = d.x / len;
        dirs[n * 3 + 1] = d.y / len;
        dirs[n * 3 + 2] = d.z / len;
        colours[n * 3] = l->desc.dcvColor.r;
        colours[n * 3 + 1] = l->desc.dcvColor.g;
        colours[n * 3 + 2] = l->desc.dcvColor.b;
        n++;
      }
    }
    // Sent even when it is 0, because the program keeps its uniforms between draws and would go on
    // using the old count.
    glUniform1i(u->light_count, n);
    if (n) {
      glUniform3fv(u->light_dir, n, dirs);
      glUniform3fv(u->light_color, n, colours);
    }
    const D3DCOLORVALUE amb = D3DColorValueOf(s->light_state[D3DLIGHTSTATE_AMBIENT]);
    glUniform3f(u->ambient, amb.r, amb.g, amb.b);
    // Stands in when the material handle yields nothing: black, but with a diffuse alpha of 1.
    static const D3DMATERIAL kNoMaterial = {sizeof(D3DMATERIAL), {0, 0, 0, 1}, {}, {}, {}, 0, 0, 0};
    const D3DMATERIAL* m = D3DMaterialOfHandle(s->light_state[D3DLIGHTSTATE_MATERIAL]);
    if (!m) m = &kNoMaterial;
    glUniform4fv(u->mat_diffuse, 1, &m->diffuse.r);
    glUniform4fv(u->mat_ambient, 1, &m->ambient.r);
    glUniform4fv(u->mat_specular, 1, &m->specular.r);
    glUniform4fv(u->mat_emissive, 1, &m->emissive.r);
    glUniform1f(u->mat_power, m->power);
    // The eye position costs a matrix inversion, so it is worked out only for specular variants.
    if (specular) {
      const D3DVECTOR eye = EyeOf(s->transform[D3DTRANSFORMSTATE_VIEW]);
      glUniform3f(u->eye, eye.x, eye.y, eye.z);
    }
  }

  // Shading and texturing.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading takes the first vertex
  glUniform1i(u->tex, 0);
  if (texture) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLint mag = linear ? GL_LINEAR : GL_NEAREST;
    // Only plain linear is recognised; other values, mipmap filters included, become GL_NEAREST.
    // Neither result samples beyond the base level, so no mipmaps are needed.
    const GLint min = rs[D3DRENDERSTATE_TEXTUREMIN] == D3DFILTER_LINEAR ? GL_LINEAR : GL_NEAREST;
    GLint wrap = GL_REPEAT;
    if (rs[D3DRENDERSTATE_TEXTUREADDRESS] == D3DTADDRESS_MIRROR) wrap = GL_MIRRORED_REPEAT;
    if (rs[D3DRENDERSTATE_TEXTUREADDRESS] == D3DTADDRESS_CLAMP) wrap = GL_CLAMP_TO_EDGE;
    // Filters and wrapping belong to the texture object, not to the draw, so they are set each
    // time in case the same texture is used under other states.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  }

  // A stippled draw runs with blending off, since its shader variant takes the place of the blend.
  if (blend_on && !stipple) {
    glEnable(GL_BLEND);
    glBlendFunc(BlendFactor(src, true), BlendFactor(dst, false));
  } else {
    glDisable(GL_BLEND);
  }
  // One step per channel: 5 bits have 31 steps (about 0.032) and the 6 bits of green have 63
  // (about 0.016).
  if (dither) glUniform3f(u->dither, 1.0f / 31, 1.0f / 63, 1.0f / 31);

  // Depth and faces.
  if (rs[D3DRENDERSTATE_ZENABLE] && t.zdepth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(DepthFunc(rs[D3DRENDERSTATE_ZFUNC]));
    glDepthMask(rs[D3DRENDERSTATE_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  } else {
    // With the depth test off GL writes no depth either, so the depth mask can be left as it is.
    glDisable(GL_DEPTH_TEST);
  }
  // Direct3D's front faces are clockwise on screen, which is counter-clockwise in GL's window
  // space here (no y flip): GL's default front face.
  glFrontFace(GL_CCW);
  if (rs[D3DRENDERSTATE_CULLMODE] == D3DCULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    // D3DCULL_CW removes the clockwise faces, which are the front ones here. Any value other than
    // NONE and CW removes the back faces.
    glCullFace(rs[D3DRENDERSTATE_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const DWORD fill = rs[D3DRENDERSTATE_FILLMODE];
  if (fill != D3DFILL_SOLID) glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : GL_LINE);

  // The null pointer is an offset of 0 into the bound element buffer.
  glDrawElements(GL_TRIANGLES, (GLsizei)index_count, GL_UNSIGNED_SHORT, nullptr);

  // Solid draws never set the polygon mode, so they depend on it being put back here.
  if (fill != D3DFILL_SOLID) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glBindVertexArray(0);
  return D3D_OK;
}

// Clears the chosen buffers inside each rectangle, with coordinates relative to the target
// surface. A count of 0 clears nothing and still succeeds, and a depth clear on a target without a
// depth buffer is quietly skipped.
HRESULT GlClearViewport(IDirect3DViewport2* viewport, DWORD count, const D3DRECT* rects,
                        DWORD flags) {
  IDirect3DDevice2* device = DdViewportDevice(viewport);
  if (!device) return D3DERR_INVALIDPARAMS;
  Target t;
  if (!BindTarget(device, &t)) return DDERR_SURFACELOST;
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    // The clear colour when the viewport has no background material: black with alpha 0.
    D3DCOLORVALUE c = {0, 0, 0, 0};
    const D3DViewportState* v = D3DViewportData(viewport);
    if (const D3DMATERIAL* m = v ? D3DMaterialOfHandle(v->background) : nullptr) c = m->diffuse;
    glClearColor(c.r, c.g, c.b, c.a);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_ZBUFFER) && t.zdepth) {
    glClearDepth(1.0);
    // glClear obeys the depth mask, and an earlier draw with z writes disabled may have left it
    // off; the depth clear would then do nothing.
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (mask) {
    for (DWORD i = 0; i < count; i++) {
      // glClear ignores the GL viewport but respects the scissor box, so each rectangle is cleared
      // through its own box.
      ScissorTo(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2, t);
      glClear(mask);
    }
  }
  // Switched off so that the last rectangle does not clip later GL work.
  glDisable(GL_SCISSOR_TEST);
  return D3D_OK;
}
