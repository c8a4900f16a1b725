// Package world serves a small made-up internet on 127.0.0.1 so that the app can be shown and
// tested without the real one: news sites with RSS, RDF and Atom feeds and article pages, a page
// that announces its feed, a page of headlines only, pictures drawn on request, a release API
// shaped like the public one the app reads, an XKCD-like and an archive-like comics service, and
// routes that fail on purpose. Everything is made from a seed at start (big things on first use);
// dates are relative to the start so that the app's news window keeps them.
//
// Each concern registers its own routes on the one server (news.cpp, releases.cpp, pictures.cpp,
// faults.cpp, xkcd.cpp, archive.cpp); a new service adds a file with its routes and an address in
// Running.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace world {

// World is what to serve.
struct World {
  int Port = 0;                   // 0 picks a free port
  int LatencyMs = 0;              // added to every request
  std::vector<std::string> Fail;  // parts that answer 500: see FailNames
  int Items = 12;                 // items per news site
  int Sites = 6;                  // news sites with a feed
  int ArticleKB = 12;             // size of an article page
  int Pictures = 2;               // pictures in an article
  int Strips = 320;               // strips of the XKCD-like service; the newest has this number
  std::string Data;               // when set, sources.txt and series.txt are written here
  bool NoDead = false;            // leave the dead site out of sources.txt
  uint64_t Seed = 1;
};

// FailNames describes what -fail accepts.
inline constexpr const char* FailNames =
    "releases, days, search, series, pictures, sites, xkcd, archive, site:NAME (a site's name or "
    "slug)";

// Listing is one line of sources.txt.
struct Listing {
  std::string Name, URL, Keywords;
};

struct State;

// Running is a world being served; destroying it stops the server.
struct Running {
  int Port = 0;
  std::string Base;                // "http://127.0.0.1:PORT", no trailing slash
  std::string Releases;            // the release API's base address
  std::string XKCD;                // the XKCD-like service's base address
  std::string Archive;             // the archive-like service's base address
  std::string Dead;                // a feed address on a port where nothing listens
  std::vector<Listing> Sources;    // what sources.txt lists, in its order
  std::vector<std::string> Watch;  // what series.txt lists
  int Shared = 0;                  // stories that several listed sources tell

  std::unique_ptr<State> state;
  Running();
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

// Check tells whether the options can be served: counts in range, known parts to fail.
base::Status Check(const World& w);

// Start builds the world, listens on 127.0.0.1 and serves in the background. With w.Data set it
// writes sources.txt and series.txt there.
base::Result<std::unique_ptr<Running>> Start(const World& w);

// Addresses are the lines to print at start, one per base address.
std::vector<std::string> Addresses(const Running& r);

// SourcesText and SeriesText are the contents of the data folder's files.
std::string SourcesText(const Running& r);
std::string SeriesText(const Running& r);

}  // namespace world
