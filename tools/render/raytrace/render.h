// The ray-cast render of one frame through the module's rays, on every core, and the preview
// overlay drawn through the module's preview matrix.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "camera_records.h"
#include "film.h"
#include "module_camera.h"
#include "overlay.h"
#include "ray_scene.h"
#include "scene.h"

namespace velqua::render {


struct RenderSettings {
  int width = 640;
  int height = 0;       // 0: from the film's aspect
  int samples = 3;      // per pixel along each axis: samples * samples rays a pixel
  int occlusionRays = 4;  // ambient-occlusion rays per camera ray; 0 turns it off
  bool shadows = true;
  bool alpha = false;   // transparent background: an alpha channel of the samples that hit
  int threads = 0;      // 0: every core the process may use
};

// The sides a picture may have, in pixels: an option's width, height or size, a computed side
// (a computed height may come down to 1).
constexpr int kSmallestPictureSide = 8;
constexpr int kLargestPictureSide = 16384;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;    // row by row from the top, three bytes a pixel
  std::vector<std::uint8_t> alpha;  // one byte a pixel, or empty for an opaque picture
};

// The picture height of a render: as set, or from the film's aspect.
int pictureHeight(const RenderSettings& settings, const CameraFrame& frame);

// Film position of a world point through the preview matrix, read as the row vector
// (x, y, z, 1) times the row-major matrix. False when the point does not project.
bool previewFilmPosition(const CameraFrame& frame, const ProjectionMatrix& matrix,
                         const Vec3& world, double* x, double* y);

// previewFilmPosition for the many points of one frame: the frame's camera space worked out
// once, the rest in the same steps, so to the same bits.
class PreviewProjection {
 public:
  PreviewProjection(const CameraFrame& frame, const ProjectionMatrix& matrix);
  bool filmPosition(const Vec3& world, double* x, double* y) const;

 private:
  CameraSpace camera_;
  double m_[16];
};

// Counters of one or more renders.
struct RenderCounts {
  std::uint64_t cameraRays = 0;  // evaluateRay calls
  std::uint64_t sceneRays = 0;   // every ray cast into the scene: camera, shadow, occlusion
  std::uint64_t cameraHits = 0;  // camera rays that met the scene
};

class WorkerPool;

class Renderer {
 public:
  // Starts the render threads, which wait between frames.
  Renderer(const Scene& scene, const RayScene& rays, const RenderSettings& settings);
  ~Renderer();

  // Renders the camera as last refreshed, on every render thread; one render at a time. Rays
  // are evaluated by the module for every sample.
  RenderCounts render(const ModuleCamera& camera, const CameraFrame& frame, Image* image,
                      const ProgressFunction& progress = nullptr) const;

  int threadCount() const;

 private:
  const Scene& scene_;
  const RayScene& rays_;
  RenderSettings settings_;
  double occlusionRadius_;
  float surfaceOffset_;
  std::unique_ptr<WorkerPool> pool_;
};

// One stretch of a line that the overlay draws: its ends in pixel coordinates, whether it is
// seen, and whether it is part of the outline (the silhouette or an open border).
struct EdgeRun {
  double x0, y0, x1, y1;
  bool seen;
  bool outline;
};

// The world length that one pixel of a picture width pixels wide spans on the film plane,
// from the module's own rays.
double pixelFootprint(const ModuleCamera& camera, const CameraFrame& frame, int width);

// The edges the overlay may draw, found once for all the frames of a shot: the scene's edges
// without those of no length or beside a triangle of no area (a pole's fan), and with the two
// open sides of a seam (the same two places under two vertex numbers each, as a texture seam or
// a patch border writes them) joined into one edge between their triangles; and each one's
// fold, the cosine between its triangles' normals as edgeCosine gives it (1 at a border).
struct FeatureEdges {
  std::vector<MeshEdge> edges;
  std::vector<float> cosine;
};

// The scene's FeatureEdges, found on `threads` threads (0: every core the process may use).
FeatureEdges featureEdges(const Scene& scene, int threads = 0);

// The runs of the scene's edges that the overlay draws on a picture of width x height pixels
// (seen ones only in kVisible; none in kNone): the creases, the silhouette and the open borders,
// seen stubs at hidden corners left out, and each line once (runs along one line joined, hidden
// ones left out where a seen one covers them), from the scene's featureEdges. Worked out on
// `threads` threads (0: every core the process may use).
std::vector<EdgeRun> previewEdgeRuns(const Scene& scene, const FeatureEdges& edges,
                                     const RayScene& rays, const ModuleCamera& camera,
                                     const CameraFrame& frame, const ProjectionMatrix& matrix,
                                     Overlay mode, int width, int height, int threads = 0);

// Draws the scene's edges through the preview matrix over the picture. Each point of an edge
// lands where the preview matrix puts it; in kVisible it is drawn only where the module's ray
// through that film position finds the edge's own surface first (within a tolerance), and
// kAll draws those points dark and the others light. The camera must be refreshed for the
// frame.
void drawPreviewOverlay(const Scene& scene, const RayScene& rays, const ModuleCamera& camera,
                        const CameraFrame& frame, const ProjectionMatrix& matrix, Overlay mode,
                        Image* image);
// The same from the scene's featureEdges, found once for all the frames of a shot, on
// `threads` threads (0: every core the process may use).
void drawPreviewOverlay(const Scene& scene, const FeatureEdges& edges,
                        const RayScene& rays, const ModuleCamera& camera,
                        const CameraFrame& frame, const ProjectionMatrix& matrix, Overlay mode,
                        Image* image, int threads = 0);

// The frames tiled into one picture, each labelled with its frame number.
Image contactSheet(const std::vector<Image>& frames, const std::vector<int>& numbers);

}  // namespace velqua::render
