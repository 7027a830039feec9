"""cmake --install lays out a program that runs from where it was put: the executable, the beat
model and the Live script in the folders the program searches, and ONNX Runtime found through
the program's own run path."""
import os
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("TIKLO_BINARY_DIR", "")


@unittest.skipUnless(BUILD and os.path.exists(os.path.join(BUILD, "Tiklo", "Tiklo")), "the program is not built")
class Install(unittest.TestCase):
    def test_layout_and_libraries(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, capture_output=True)
            program = os.path.join(prefix, "Tiklo", "Tiklo")
            self.assertTrue(os.access(program, os.X_OK))
            self.assertTrue(os.path.isfile(os.path.join(prefix, "Resources", "beat_this_final0.onnx")))
            script = os.path.join(prefix, "Resources", "Tiklo Remote Script", "__init__.py")
            with open(script, encoding="utf-8") as f:
                self.assertTrue(any(line.startswith("VERSION = ") for line in f))

            # The installed copy of ONNX Runtime is the one the program loads.
            libraries = subprocess.run(["ldd", program], check=True, capture_output=True, text=True).stdout
            line = next(l for l in libraries.splitlines() if "libonnxruntime" in l)
            self.assertIn(os.path.join(prefix, "Tiklo", "..", "lib"), line)


if __name__ == "__main__":
    unittest.main()
