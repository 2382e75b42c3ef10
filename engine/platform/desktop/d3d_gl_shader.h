// GLSL source of the fixed-function stand-in.
//
// Positions. Untransformed layouts go through world, then view × projection, giving Direct3D's
// homogeneous (x, y, z, w); the viewport maps them to screen pixels as Direct3D does
// (sx = centre x + x / w × scale x, sy = centre y − y / w × scale y, sz = min z + z / w × (max z −
// min z)), written here directly in clip coordinates so that GL clips the same volume
// (0 <= z <= w) and interpolates perspective-correctly. Screen pixels have their centres at whole
// coordinates in Direct3D and at +0.5 in GL. Render targets keep image row 0 at GL y = 0, so the
// screen's y is not flipped. Transformed vertices (D3DTLVERTEX) are screen coordinates with rhw.
//
// Lighting of D3DVERTEX: emissive + ambient light × material ambient + Σ light colour × material
// diffuse × max(N·L, 0), alpha from the material's diffuse; specular (Blinn) only while enabled.
//
// Variants. The render states that choose a path through the shaders are constants of each
// program rather than uniforms: VTYPE (1..3), SPECULAR, FLAT, PERSPECTIVE, TEXTURED, KEYED,
// LINEAR, TBLEND (1 DECAL, 3 DECALALPHA, 0 the modulating blends), STIPPLE and DITHER are
// defined in front of the text (d3d_gl.cpp makes one program per combination in use). A software
// rasteriser runs every branch of a shader for every pixel; a GPU loses nothing by it.
#pragma once

static const char* const kD3DVertexShader = R"GLSL(
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_specular;
layout(location = 4) in vec2 a_uv;

uniform mat4 u_world;       // Direct3D matrices as stored (row vectors), read column-major
uniform mat4 u_view_proj;
uniform vec2 u_target;      // render target size in pixels
uniform vec4 u_vp;          // viewport centre x, centre y, scale x, scale y
uniform vec2 u_zrange;      // viewport min z, max z
uniform int u_light_count;
uniform vec3 u_light_dir[4];    // direction the light travels, normalised, world space
uniform vec3 u_light_color[4];
uniform vec3 u_ambient;
uniform vec4 u_mat_diffuse;
uniform vec4 u_mat_ambient;
uniform vec4 u_mat_specular;
uniform vec4 u_mat_emissive;
uniform float u_mat_power;
uniform vec3 u_eye;         // world-space eye position, for specular

out vec4 v_color;
flat out vec4 v_color_flat;
out vec4 v_highlight;
flat out vec4 v_highlight_flat;
out vec2 v_uv;
noperspective out vec2 v_uv_affine;

void main() {
  vec4 color;
  vec4 highlight = vec4(0.0);
#if VTYPE == 3
  {
    float w = a_pos.w != 0.0 ? 1.0 / a_pos.w : 1.0;
    vec2 ndc = 2.0 * (a_pos.xy + 0.5) / u_target - 1.0;
    gl_Position = vec4(ndc * w, (2.0 * a_pos.z - 1.0) * w, w);
    color = a_color;
    highlight = a_specular;
  }
#else
  {
    vec4 world = u_world * vec4(a_pos.xyz, 1.0);
    vec4 h = u_view_proj * world;
    vec2 centre = 2.0 * (u_vp.xy + 0.5) / u_target - 1.0;
    gl_Position = vec4(centre.x * h.w + 2.0 * u_vp.z * h.x / u_target.x,
                       centre.y * h.w - 2.0 * u_vp.w * h.y / u_target.y,
                       (2.0 * u_zrange.x - 1.0) * h.w + 2.0 * (u_zrange.y - u_zrange.x) * h.z,
                       h.w);
#if VTYPE == 1
    {
      vec3 n = mat3(u_world) * a_normal;
      float len = length(n);
      n = len > 0.0 ? n / len : vec3(0.0);
      vec3 diffuse = vec3(0.0);
      vec3 specular = vec3(0.0);
      vec3 v = normalize(u_eye - world.xyz);
      for (int i = 0; i < u_light_count; i++) {
        vec3 l = -u_light_dir[i];
        float nl = max(dot(n, l), 0.0);
        diffuse += u_light_color[i] * nl;
#if SPECULAR
        if (nl > 0.0 && u_mat_power > 0.0)
          specular += u_light_color[i] * pow(max(dot(n, normalize(l + v)), 0.0), u_mat_power);
#endif
      }
      color.rgb = u_mat_emissive.rgb + u_ambient * u_mat_ambient.rgb + diffuse * u_mat_diffuse.rgb;
      color.a = u_mat_diffuse.a;
      color = clamp(color, 0.0, 1.0);
      highlight = vec4(clamp(specular * u_mat_specular.rgb, 0.0, 1.0), 0.0);
    }
#else
    color = a_color;
    highlight = a_specular;
#endif
  }
#endif
  v_color = color;
  v_color_flat = color;
  v_highlight = highlight;
  v_highlight_flat = highlight;
  v_uv = a_uv;
  v_uv_affine = a_uv;
}
)GLSL";

static const char* const kD3DFragmentShader = R"GLSL(
in vec4 v_color;
flat in vec4 v_color_flat;
in vec4 v_highlight;
flat in vec4 v_highlight_flat;
in vec2 v_uv;
noperspective in vec2 v_uv_affine;

uniform vec3 u_dither;      // ordered-dither step per channel
uniform sampler2D u_tex;

out vec4 frag;

float Bayer4(vec2 p) {
  int x = int(p.x) & 3, y = int(p.y) & 3;
  int m[16] = int[16](0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5);
  return (float(m[y * 4 + x]) + 0.5) / 16.0;
}

void main() {
#if FLAT
  vec4 diffuse = v_color_flat;
  vec4 highlight = v_highlight_flat;
#else
  vec4 diffuse = v_color;
  vec4 highlight = v_highlight;
#endif
  vec4 c = diffuse;
#if TEXTURED
  {
#if PERSPECTIVE
    vec4 t = texture(u_tex, v_uv);
#else
    vec4 t = texture(u_tex, v_uv_affine);
#endif
#if KEYED
    {
      // Keyed texels arrive as (0, 0, 0, 0). Nearest: exactly those go. Linear: the filtered
      // alpha is the share of unkeyed texels; keep the texel where most of it is unkeyed, with
      // the colour of the unkeyed ones (no dark fringe).
#if LINEAR
      if (t.a < 0.5) discard;
      t = vec4(t.rgb / t.a, 1.0);
#else
      if (t == vec4(0.0)) discard;
#endif
    }
#endif
#if TBLEND == 1     // DECAL
    c = t;
#elif TBLEND == 3   // DECALALPHA
    c = vec4(mix(diffuse.rgb, t.rgb, t.a), diffuse.a);
#else               // MODULATE, MODULATEALPHA
    c = t * diffuse;
#endif
  }
#endif
#if SPECULAR
  c.rgb += highlight.rgb;
#endif
#if STIPPLE
  if (c.a < Bayer4(gl_FragCoord.xy)) discard;
  c.a = 1.0;
#endif
#if DITHER
  c.rgb += (Bayer4(gl_FragCoord.xy) - 0.5) * u_dither;
#endif
  frag = clamp(c, 0.0, 1.0);
}
)GLSL";
