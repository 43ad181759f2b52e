# Read by ctest after the tests are listed: the tests that take many times
# longer than the rest start first in a parallel run, so none of them is left
# to end the run alone. Once a build folder has run its tests, ctest orders by
# the times it measured itself; this list is for the first run. Only the order
# of the figures matters: for the tests without a display they are seconds on a
# loaded 8-core machine; the GL tests' figures sit among the costs the
# program's own display runs carry (tests/app/CMakeLists.txt) in the order of
# their times. A name that is no longer a test is passed over.
function(long_test name cost)
  set_tests_properties("${name}" PROPERTIES COST ${cost})
  if(name MATCHES "/([^/.]+)$")
    # A parameter the test names itself by, as GoogleTest prints it: plain, or quoted when it is a string.
    set_tests_properties("${name}  # GetParam() = ${CMAKE_MATCH_1}" PROPERTIES COST ${cost})
    set_tests_properties("${name}  # GetParam() = \"${CMAKE_MATCH_1}\"" PROPERTIES COST ${cost})
  endif()
endfunction()

# Whole families first, the single figures below override them: every drop
# of a catalogue part meshes the part at the fine preset (a few seconds each),
# and every GL test starts a software renderer (two or three). Left without a
# figure, they would run after every short test and end the run in a queue.
foreach(name IN LISTS kvx_core_tests_TESTS kvx_app_tests_TESTS)
  if(name MATCHES "^Catalogue/")
    set_tests_properties("${name}" PROPERTIES COST 4)
  endif()
endforeach()
foreach(name IN LISTS kvx_gl_tests_TESTS)
  set_tests_properties("${name}" PROPERTIES COST 3)
endforeach()

# Without a display.
long_test(MeshAllocation.CompiledSceneRunsOutOfMemory 39)
long_test(MeshCorpus.OneThreadAndManyGiveTheSameBits 29)
long_test(DroppedParts.FineExportsKeepToTheParts 25)
long_test(MeshCorpus.NoTrianglesMeetWhereverTheGridFalls 20)
long_test(PartPlates.EveryPartStaysOnItsSideOfThePlate 20)
long_test(MeshCompiledScene.FastPathGivesTheBitsOfFullEvaluations 17)
long_test(Corpus/CorpusMesh.IsClosedAtTheNormalPreset/insets 15)
long_test(Catalogue/DroppedPartKeepsItsSize.AsOverlappingArrayCopies/turbine_fan_inset 12)
long_test(MeshCorpus.FeaturesAboutAVoxelAcrossLeaveNoSliversNorCrossingShells 12)
long_test(LayoutWalk.EveryPanelWindowAndPopupFitsAtEverySize 11)
long_test(MeshCorpus.TouchingSolidsAreOnePieceWhereverTheGridFalls 10)
long_test(ManifestMemory.ADevlogPastItsBoundsIsCountedNotKept 9)
long_test(Catalogue/DroppedPartKeepsItsSize.AsOverlappingArrayCopiesOnAThinPlate/turbine_fan_inset 8)
long_test(Corpus/CorpusMesh.IsClosedAtTheNormalPreset/stress_64 8)
long_test(ExportWindowTest.FormatChangesSetTheUpAxisAndPresetsSetBoth 7)
long_test(EditCommitTest.AnOpenEditLandsOnItsOwnNodeWhateverTheCommand 7)
long_test(PartThumbnails.TheThreadBodySendsAllPartsInOrderUnlessStopped 7)
long_test(ManifestMemory.UnknownValuesAreSkippedNotKept 6)
long_test("Catalogue/OverlappingInsetCopies.TopOutWhereThePlainPartsDo/*" 6)
long_test("Catalogue/DroppedPartActsOnlyAroundItself.NearAPlateEdge/*" 6)
long_test(FrameCostTest.OutsideTextsOfAnySizeCostWhatIsShown 6)
long_test(CheckTest.FailuresKeepTheirThreeFormsOfText 6)
long_test(MeshCorpus.FeaturesLessThanAVoxelAcrossLeaveNoShellOfTheirOwn 6)

# GL tests.
long_test(Scenes/DemoSceneGolden.MatchesTheReviewedPicture/showcase 55)
long_test(Scenes/DemoSceneGolden.MatchesTheReviewedPicture/media 55)
long_test(Scenes/TiledPicture.MatchesTheWholeProgramsPicture/showcase 45)
long_test(Scenes/DemoSceneGolden.MatchesTheReviewedPicture/insets 40)
long_test(Scenes/DemoSceneGolden.MatchesTheReviewedPicture/curved 40)
long_test(Scenes/DemoSceneGolden.MatchesTheReviewedPicture/stress 40)
long_test(Scenes/TiledPicture.MatchesTheWholeProgramsPicture/insets 30)
long_test(InterpreterParity.SpecialisedShaderAgreesWithTheCpuOnEveryScene 30)
long_test(InterpreterParity.AgreesOnShellsAroundEveryPrimitive 30)
long_test(Scenes/DemoSceneGolden.MatchesTheReviewedPicture/texture 25)
long_test(ViewportRendererGl.APicturePastALoweredLoopLimitIsNamedNotShown 20)
long_test(ViewportRendererGl.GrowsBuffersForALargerProgram 20)
long_test(Scenes/TiledPicture.MatchesTheWholeProgramsPicture/curved 20)
