"""Polar files in the header styles airfoil tools write: every column read under its own name.

Each sample holds the same three rows, with values that differ from column to
column, so that a column read under its neighbour's name shows at once.
"""

import warnings

import numpy as np
import pytest

from aelith import Polar

ALPHA = [-4.0, 0.0, 4.0]
CL = [-0.4406, 0.0, 0.4406]
CD = [0.00651, 0.0054, 0.00652]

# XFOIL's own preamble, its blank lines holding one space
XFOIL_PREAMBLE = "\n".join([
    " ",
    "       XFOIL         Version 6.99",
    " ",
    " Calculated polar for: NACA 0012",
    " ",
    " 1 1 Reynolds number fixed          Mach number fixed",
    " ",
    " xtrf =   1.000 (top)        1.000 (bottom)",
    " Mach =   0.000     Re =     1.000 e 6     Ncrit =   9.000  9.000",
    " ",
    "",
])

HEADER_STYLES = {
    # XFOIL 6.99: PACC with the transition indices
    "xfoil-6.99": XFOIL_PREAMBLE + """\
   alpha    CL        CD       CDp       CM     Top_Xtr  Bot_Xtr  Top_Itr  Bot_Itr
  ------ -------- --------- --------- -------- -------- -------- -------- --------
  -4.000  -0.4406   0.00651   0.00177  -0.0041   0.9661   0.3483   0.9661   0.3483
   0.000   0.0000   0.00540   0.00114   0.0000   0.6870   0.6870   0.6870   0.6870
   4.000   0.4406   0.00652   0.00177   0.0041   0.3483   0.9661   0.3483   0.9661
""",
    # older XFOIL: seven columns
    "xfoil-6.9": XFOIL_PREAMBLE + """\
   alpha    CL        CD       CDp       CM     Top_Xtr  Bot_Xtr
  ------ -------- --------- --------- -------- -------- --------
  -4.000  -0.4406   0.00651   0.00177  -0.0041   0.9661   0.3483
   0.000   0.0000   0.00540   0.00114   0.0000   0.6870   0.6870
   4.000   0.4406   0.00652   0.00177   0.0041   0.3483   0.9661
""",
    # XFLR5 export: names of two words ("Top Xtr") over one run of dashes each
    "xflr5": """\
xflr5 v6.47

 Calculated polar for: NACA 0012

 1 1 Reynolds number fixed          Mach number fixed

 xtrf =   1.000 (top)        1.000 (bottom)
 Mach =   0.000     Re =     1.000 e 6     Ncrit =   9.000

  alpha      CL        CD       CDp       Cm    Top Xtr Bot Xtr   Cpmin    Chinge    XCp
 ------- -------- --------- --------- -------- ------- ------- -------- --------- ---------
  -4.000  -0.4406   0.00651   0.00177  -0.0041  0.9661  0.3483  -1.2000   0.0000   0.2600
   0.000   0.0000   0.00540   0.00114   0.0000  0.6870  0.6870  -0.4000   0.0000   0.2500
   4.000   0.4406   0.00652   0.00177   0.0041  0.3483  0.9661  -1.2000   0.0000   0.2400
""",
    "csv-with-units": "alpha (deg),cl,cd\n-4,-0.4406,0.00651\n0,0,0.0054\n4,0.4406,0.00652\n",
    # a spreadsheet's export: byte-order mark, quoted names, a trailing comma on every line
    "csv-spreadsheet": '\ufeff"Alpha (deg)","Cl (-)","Cd (-)","Cm (-)",\n'
                       "-4,-0.4406,0.00651,-0.0041,\n0,0,0.0054,0,\n4,0.4406,0.00652,0.0041,\n",
    "whitespace-with-units": "Alpha (deg)  CL  CD  CDp\n-4 -0.4406 0.00651 0.00177\n0 0 0.0054 0.00114\n"
                             "4 0.4406 0.00652 0.00177\n",
    "whitespace-bracketed-units": "# section 5\nalpha [deg] Cl [-] Cd [-] Cm [-]\n-4 -0.4406 0.00651 -0.0041\n"
                                  "0 0 0.0054 0\n4 0.4406 0.00652 0.0041\n",
    "tab-separated-names": "AoA (deg)\tCl\tCd\tTop Xtr\n-4\t-0.4406\t0.00651\t0.9661\n0\t0\t0.0054\t0.687\n"
                           "4\t0.4406\t0.00652\t0.3483\n",
    "two-space-separated-names": "Angle of attack  CL  CD  Top Xtr  Bot Xtr\n"
                                 "-4 -0.4406 0.00651 0.9661 0.3483\n0 0 0.0054 0.687 0.687\n"
                                 "4 0.4406 0.00652 0.3483 0.9661\n",
    "xfoil-columns-without-underline": "alpha CL CD CDp CM Top_Xtr Bot_Xtr\n"
                                       "-4 -0.4406 0.00651 0.00177 -0.0041 0.9661 0.3483\n"
                                       "0 0 0.0054 0.00114 0 0.687 0.687\n"
                                       "4 0.4406 0.00652 0.00177 0.0041 0.3483 0.9661\n",
}


@pytest.mark.parametrize("style", list(HEADER_STYLES))
def test_each_header_style_reads_every_column_under_its_name(tmp_path, style):
    path = tmp_path / "section.pol"
    path.write_text(HEADER_STYLES[style], encoding="utf-8")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        polar = Polar.from_file(path)
    np.testing.assert_array_equal(polar.alpha_deg, ALPHA)
    np.testing.assert_array_equal(polar.cl, CL)
    np.testing.assert_array_equal(polar.cd, CD)


@pytest.mark.parametrize(
    "text, match",
    [
        # a unit without brackets: four words over three columns
        ("Alpha deg CL CD\n-4 -0.4406 0.00651\n0 0 0.0054\n",
         r"section\.txt: the header \(line 1\) 'Alpha deg CL CD' names 4 columns, but the rows have 3 values"),
        # names of two words separated like the others cannot be told apart
        ("alpha CL CD Top Xtr Bot Xtr\n-4 -0.4406 0.00651 0.9661 0.3483\n0 0 0.0054 0.687 0.687\n",
         r"section\.txt: the header \(line 1\) 'alpha CL CD Top Xtr Bot Xtr' names 7 columns, but the rows have 5"),
        # one more value than names: a row index, which would shift every column by one
        ("alpha,cl,cd\n1,-4,-0.4406,0.00651\n2,0,0,0.0054\n",
         r"section\.txt: the header \(line 1\) 'alpha,cl,cd' names 3 columns, but the rows have 4 values"),
        ("alpha,cl,cd\n-4,-0.4406,0.00651\n0,0\n", r"section\.txt: line 3 has 2 values, line 2 has 3"),
        # an XFOIL row whose numbers ran into each other
        (XFOIL_PREAMBLE + "   alpha    CL        CD       CDp\n  ------ -------- --------- ---------\n"
         "  -4.000  -0.4406   0.00651   0.00177\n-100.000-12.4406   0.00651   0.00177\n",
         r"section\.txt: line 14 of the XFOIL polar is not a row of numbers \(3 values under the 4 columns"),
    ],
    ids=["unit-without-brackets", "two-word-names", "row-index", "ragged-rows", "xfoil-run-together"],
)
def test_headers_that_cannot_be_mapped_are_refused_naming_header_and_count(tmp_path, text, match):
    path = tmp_path / "section.txt"
    path.write_text(text)
    with pytest.raises(ValueError, match=match):
        Polar.from_file(path)


def test_a_dashed_underline_that_does_not_mark_the_columns_falls_back_to_the_names(tmp_path):
    text = XFOIL_PREAMBLE + """\
   alpha    CL        CD       CDp
  -------------------------------------
  -4.000  -0.4406   0.00651   0.00177
   0.000   0.0000   0.00540   0.00114
   4.000   0.4406   0.00652   0.00177
"""
    path = tmp_path / "section.pol"
    path.write_text(text)
    polar = Polar.from_file(path)
    np.testing.assert_array_equal(polar.cl, CL)
    np.testing.assert_array_equal(polar.cd, CD)
