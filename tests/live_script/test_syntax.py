import ast
import os
import sys
import unittest

from fake_live import SCRIPT_DIR


class ShippedScriptTest(unittest.TestCase):
    def test_every_file_is_python_source_that_parses_as_python_3_7(self):
        # Live 12.0 runs Python 3.7 and Live 12.1 on 3.11: the script must load in both.
        names = sorted(os.listdir(SCRIPT_DIR))
        self.assertIn("__init__.py", names)
        for name in names:
            path = os.path.join(SCRIPT_DIR, name)
            if os.path.isdir(path):
                self.assertEqual(name, "__pycache__", "no subfolders are shipped")
                continue
            self.assertTrue(name.endswith(".py"), "only .py sources are shipped: " + name)
            with open(path, encoding="utf-8") as source_file:
                source = source_file.read()
            with self.subTest(name=name):
                if sys.version_info >= (3, 8):
                    ast.parse(source, filename=name, feature_version=(3, 7))
                else:
                    ast.parse(source, filename=name)  # this is Python 3.7 itself
                compile(source, name, "exec")

    def test_init_has_the_version_line_the_program_reads(self):
        with open(os.path.join(SCRIPT_DIR, "__init__.py"), encoding="utf-8") as source_file:
            lines = source_file.read().splitlines()
        version_lines = [line for line in lines if line.startswith("VERSION = ")]
        self.assertEqual(len(version_lines), 1)
        self.assertRegex(version_lines[0], r'^VERSION = "[0-9]+(\.[0-9]+)*"$')

    def test_imports_inside_the_package_are_relative_or_standard(self):
        allowed = {"errno", "json", "math", "os", "socket", "time", "traceback", "_Framework.ControlSurface", "Live"}
        for name in os.listdir(SCRIPT_DIR):
            if not name.endswith(".py"):
                continue
            with open(os.path.join(SCRIPT_DIR, name), encoding="utf-8") as source_file:
                tree = ast.parse(source_file.read())
            for node in ast.walk(tree):
                if isinstance(node, ast.Import):
                    modules = [alias.name for alias in node.names]
                elif isinstance(node, ast.ImportFrom) and node.level == 0:
                    modules = [node.module]
                else:
                    continue
                for module in modules:
                    with self.subTest(file=name, module=module):
                        self.assertIn(module, allowed)


if __name__ == "__main__":
    unittest.main()
