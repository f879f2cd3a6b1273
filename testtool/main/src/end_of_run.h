// The end of every run: the XML result file closed, the module's restore commands sent when
// m_bRestoreOnClose is set, the link closed.
#pragma once

// Called once per run: after the single item, after "-at:" and at the scenario's END_TEST.
void FinishTest();
